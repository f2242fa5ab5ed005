#include "BatchSends.h"

#include "BatchFailure.h"
#include "Connection.h"
#include "DbError.h"
#include "Query.h"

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

} // namespace kuz
