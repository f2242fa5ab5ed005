#include "TargetList.h"

#include "DatabaseList.h"
#include "Query.h"

#include <algorithm>

namespace kuz {

QStringList listTargets(Connection& connection, const BatchOptions& o) {
    Query list(connection, QStringLiteral("ADOQuery2"));
    list.setFields(databaseListFields());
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
            const auto found = std::find_if(names.begin(), names.end(), [&](const QString& n) {
                return n.compare(wanted, Qt::CaseInsensitive) == 0;
            });
            if (found == names.end())
                throw UsageError(QStringLiteral("There is no database \"%1\" to work on")
                                     .arg(wanted)
                                     .toStdString());
            targets << *found;
        }
    }
    if (!o.from.isEmpty()) {
        const auto at = std::find_if(targets.begin(), targets.end(), [&](const QString& n) {
            return n.compare(o.from, Qt::CaseInsensitive) == 0;
        });
        if (at == targets.end())
            throw UsageError(QStringLiteral("--from %1: no such database among the targets")
                                 .arg(o.from)
                                 .toStdString());
        targets.erase(targets.begin(), at);
    }
    return targets;
}

} // namespace kuz
