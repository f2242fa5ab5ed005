#include "BatchSends.h"

#include "BatchFailure.h"
#include "Connection.h"
#include "DbError.h"
#include "KeptSends.h"
#include "Query.h"

#include <algorithm>

namespace kuz {

namespace {

// Whether the script is more than one send: then a failure names its batch.
bool severalSends(const std::vector<ScriptBatch>& batches) {
    return batches.size() > 1 || (batches.size() == 1 && batches.front().repeat > 1);
}

// Calls each(batch, its number from 1, the time from 1) for every send, in order.
void forEachSend(const std::vector<ScriptBatch>& batches,
                 const std::function<void(const ScriptBatch&, size_t, int)>& each) {
    for (size_t b = 0; b < batches.size(); ++b)
        for (int time = 1; time <= batches[b].repeat; ++time)
            each(batches[b], b + 1, time);
}

// The send's answer did not come: the server may have run some or all of it.
bool answerLost(const DbError& e) {
    return e.connectionLost() || e.timedOut();
}

} // namespace

void sendBatches(const std::vector<ScriptBatch>& batches, const std::function<QString()>& database,
                 const BatchSend& send) {
    const bool several = severalSends(batches);
    forEachSend(batches, [&](const ScriptBatch& batch, size_t number, int time) {
        try {
            send(batch.text);
        } catch (const DbError& e) {
            throw e.placedAs(
                batchFailure(e, database(), batch, several ? number : 0, time).toStdString());
        }
    });
}

void executeBatches(Query& scriptQuery, Connection& connection,
                    const std::vector<ScriptBatch>& batches) {
    sendBatches(
        batches, [&] { return connection.currentDatabase(); },
        [&](const QString& text) {
            scriptQuery.setSql(text);
            scriptQuery.execute();
            return scriptQuery.rowsAffected();
        });
}

void openBatches(Query& scriptQuery, Connection& connection,
                 const std::vector<ScriptBatch>& batches) {
    // The last batch with rows, not the first: scripts saved from SQL Server's tools often end
    // with batches that tidy up after the query they are for (a DROP of a work table, a SET
    // back), and a script built up query by query is read to its end. Each batch goes through
    // a query of its own, so that the rows already taken stay shown while later batches run.
    Query batch(connection, scriptQuery.name());
    batch.setOpenRows(scriptQuery.openRows());
    batch.setHeldBytesLimit(scriptQuery.heldBytesLimit());
    try {
        sendBatches(
            batches, [&] { return connection.currentDatabase(); },
            [&](const QString& text) {
                batch.setSql(text);
                if (batch.openIfResult())
                    scriptQuery.takeResult(batch);
                return batch.rowsAffected();
            });
    } catch (const std::exception&) {
        scriptQuery.close();
        throw;
    }
    if (!scriptQuery.isOpen())
        throw scriptQuery.noResultSet();
}

void sendBatchesKept(const std::vector<ScriptBatch>& batches, DatabaseResult& result,
                     const BatchSend& send, const std::function<int()>& openTransactions) {
    const bool several = severalSends(batches);
    KeptSends kept(batches, result);
    kept.begin();
    std::int64_t rows = -1;
    try {
        forEachSend(batches, [&](const ScriptBatch& batch, size_t number, int time) {
            const ScriptPoint here{static_cast<int>(number), time};
            std::int64_t changed = -1;
            try {
                changed = send(batch.text);
            } catch (const DbError& e) {
                QString failure =
                    batchFailure(e, result.database, batch, several ? number : 0, time);
                if (several && e.timedOut()) {
                    kept.markPartlyRun(here);
                    failure += QStringLiteral("; the server may have run it before the time-out");
                } else if (several) {
                    failure += kept.judgeFailure(e, here, [&] { openTransactions(); });
                } else if (answerLost(e)) {
                    result.partlyRun = ScriptPoint{};
                }
                // Otherwise a script of one send fails as a script sent whole always did: the
                // database keeps its mark, and the next run sends it again.
                throw e.placedAs(failure.toStdString());
            }
            if (changed >= 0)
                rows = std::max<std::int64_t>(rows, 0) + changed;
            if (!several)
                return;
            int open = 0;
            try {
                open = openTransactions();
            } catch (const DbError& e) {
                // The send succeeded and the answer to the check was lost: what it did may be
                // kept, or rolled back with a transaction it left open.
                kept.markPartlyRun(here);
                throw e.placedAs(
                    batchFailure(e, result.database, batch, number, time).toStdString());
            }
            if (open == 0)
                kept.keep(here);
        });
    } catch (const std::exception&) {
        kept.end(true);
        throw;
    }
    kept.end(false);
    result.rowsAffected = rows;
}

void sendWholeKept(const QString& text, DatabaseResult& result, const BatchSend& send) {
    try {
        result.rowsAffected = send(text);
    } catch (const DbError& e) {
        if (answerLost(e))
            result.partlyRun = ScriptPoint{};
        throw;
    }
}

void scriptMayHavePartlyRun(DatabaseResult& result) {
    if (!result.partlyRun)
        result.partlyRun = result.resumeAt.value_or(ScriptPoint{});
}

QString scriptKeptNotice(const DatabaseResult& r) {
    const std::optional<ScriptPoint> first = r.partlyRun ? r.partlyRun : r.resumeAt;
    if (!first || (first->isStart() && !r.partlyRun))
        return {};
    const QString leaves = QStringLiteral(": it is left unchecked, so that the next run does not "
                                          "send the script there again; finish it by hand.");
    if (first->isStart())
        return QStringLiteral("The script may have partly run in %1").arg(r.database) + leaves;
    const QString before = first->repeat == 1
                               ? QStringLiteral("The batches before %1").arg(first->batch)
                               : QStringLiteral("The sends before batch %1, time %2")
                                     .arg(first->batch)
                                     .arg(first->repeat);
    return QStringLiteral("%1 were kept in %2%3")
               .arg(before, r.database,
                    r.partlyRun ? QStringLiteral(", and what came after them may have partly run")
                                : QString()) +
           leaves;
}

} // namespace kuz
