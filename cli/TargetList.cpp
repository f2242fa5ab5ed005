#include "TargetList.h"

#include "DatabaseList.h"
#include "Query.h"

#include <algorithm>

namespace kuz {

std::optional<QString> matchDatabase(const QStringList& names, const QString& wanted) {
    if (names.contains(wanted))
        return wanted;
    QStringList folded;
    for (const QString& n : names)
        if (n.compare(wanted, Qt::CaseInsensitive) == 0)
            folded << n;
    if (folded.size() > 1)
        throw UsageError(QStringLiteral("\"%1\" matches %2 when letter case is ignored: give the "
                                        "name exactly")
                             .arg(wanted, folded.join(QStringLiteral(", ")))
                             .toStdString());
    if (folded.isEmpty())
        return std::nullopt;
    return folded.first();
}

QStringList listTargets(Connection& connection, const BatchOptions& o) {
    Query list(connection, QStringLiteral("ADOQuery2"));
    list.setFields(databaseListFields());
    // Listing is part of reaching the server, and no --timeout covers it yet: a server that
    // stops answering here gets as long as a login.
    list.setTimeout(o.loginTimeoutSeconds);
    const bool explicitList = !o.databases.isEmpty();
    list.setSql(explicitList ? databaseListStatement(QStringLiteral("%"), true)
                             : databaseListStatement(o.pattern, o.masters));
    list.open();
    QStringList names;
    for (list.first(); !list.eof(); list.next())
        names << list.asText(QStringLiteral("name"));
    QStringList targets = names;
    if (explicitList) {
        targets.clear();
        for (const QString& wanted : o.databases) {
            const std::optional<QString> found = matchDatabase(names, wanted);
            if (!found)
                throw UsageError(QStringLiteral("There is no database \"%1\" to work on")
                                     .arg(wanted)
                                     .toStdString());
            if (!targets.contains(*found))
                targets << *found;
        }
    }
    if (!o.from.isEmpty()) {
        const std::optional<QString> from = matchDatabase(targets, o.from);
        const auto at = from ? std::find(targets.begin(), targets.end(), *from) : targets.end();
        if (at == targets.end())
            throw UsageError(QStringLiteral("--from %1: no such database among the targets")
                                 .arg(o.from)
                                 .toStdString());
        targets.erase(targets.begin(), at);
    }
    return targets;
}

} // namespace kuz
