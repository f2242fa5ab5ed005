/*
 * Runs one script in each database in turn and gathers the script's first result that has columns
 * into a collector. Each database gets a fresh spool. The USE and the script's sends go through
 * one send function, which hands the spool only to an execute made while the spool is still empty.
 * The collector takes each database's spool in order and commits once, after every database has
 * gone through.
 */
#include "CollectOverDatabases.h"

#include "BatchSends.h"
#include "DatabaseRun.h"
#include "DbError.h"
#include "Query.h"
#include "ScriptBatches.h"

namespace kuz {

namespace {

// One database: the switch, then the script with its first result into the spool.
void collectIn(Query& query, const QString& database, const QString& script, RowSpool& spool) {
    // The spool is passed to execute only until it holds a result, so later results of the script
    // run but are not kept.
    const auto send = [&](const QString& text) {
        query.setSql(text);
        if (spool.hasResult())
            query.execute();
        else
            query.execute(spool);
        return query.rowsAffected();
    };
    // The switch goes through the same send, ahead of the script.
    send(useStatement(database));
    // goBatches gives nothing for a script without GO lines, which is then sent as one text.
    if (const std::optional<std::vector<ScriptBatch>> batches = goBatches(script))
        sendBatches(
            *batches, [&] { return database; }, send);
    else
        send(script);
}

} // namespace

std::optional<std::vector<DatabaseResult>>
collectOverDatabases(Query& query, const QStringList& databases, const QString& script,
                     ResultCollector& collector, const CollectProgress& progress) {
    std::vector<DatabaseResult> results;
    for (const QString& database : databases) {
        // If progress returns false, nothing is returned and the collector is never committed.
        if (!progress(static_cast<int>(results.size()), static_cast<int>(databases.size()),
                      database))
            return std::nullopt;
        RowSpool spool;
        try {
            collectIn(query, database, script, spool);
        } catch (const std::exception& e) {
            // The failure is thrown again with the database's name in front, so no results are
            // returned and no commit happens.
            rethrowWithMessage(
                e,
                QStringLiteral("%1: %2").arg(database, QString::fromUtf8(e.what())).toStdString());
        }
        // A result is added only after the script has run without an error in that database, and
        // it is always marked Ok.
        DatabaseResult& result = results.emplace_back();
        result.database = database;
        result.outcome = Outcome::Ok;
        collector.add(result, &spool);
    }
    collector.commit();
    return results;
}

QString notCollectedText(const ResultCollector& collector,
                         const std::vector<DatabaseResult>& results) {
    if (collector.notCollected().isEmpty())
        return {};
    // The header names the first database, whose columns the others are measured against. After it
    // comes one line per result that has a reason for being left out.
    QString text =
        QStringLiteral("Rows left out (other columns than %1's):").arg(collector.firstDatabase());
    for (const DatabaseResult& r : results)
        if (!r.notCollected.isEmpty())
            text += QStringLiteral("\n%1: %2").arg(r.database, r.notCollected);
    return text;
}

} // namespace kuz
