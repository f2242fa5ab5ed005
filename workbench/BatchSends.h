#pragma once

#include "DatabaseResult.h"
#include "ScriptBatches.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace kuz {

class Connection;
class Query;

// Runs one batch's text through the script query and returns the rows it changed (-1 when it
// reported none).
using BatchSend = std::function<std::int64_t(const QString& text)>;

// ExecSQL and Open: the script's batches one after another, each its count times ("GO 3"). A
// failure of the data layer is thrown again, placed, told as kuzbatch tells it: the batch and
// its lines when there are several sends, and, when the connection was lost, the database it
// ran in (asked of database only then).
void sendBatches(const std::vector<ScriptBatch>& batches, const std::function<QString()>& database,
                 const BatchSend& send);

// ExecSQL of a script of GO batches: each through the script query, as sendBatches sends them.
void executeBatches(Query& scriptQuery, Connection& connection,
                    const std::vector<ScriptBatch>& batches);

// Open of a script of GO batches: each is sent, as ExecSQL sends them, and the script query
// shows the rows of the last one that returns rows (its first result that has columns, as
// open takes it). Throws the script query's "CommandText does not return a result set" when
// none does, and on any failure leaves it closed: a failed Open shows no rows.
void openBatches(Query& scriptQuery, Connection& connection,
                 const std::vector<ScriptBatch>& batches);

// A database of the window's batch run: the same, keeping in its result what kuzbatch keeps
// of a script run without a transaction of its own (see KeptSends): the rows affected and, for
// a script of several sends, which of them are kept (openTransactions() is 0 after it). A
// failure adds what may have partly run, as kuzbatch says it.
void sendBatchesKept(const std::vector<ScriptBatch>& batches, DatabaseResult& result,
                     const BatchSend& send, const std::function<int()>& openTransactions);

// A database of the window's batch run whose script has no GO line: sent whole, as it always
// was, keeping the rows affected in its result. When the answer is lost (the connection broke,
// or the time-out ran out first), the server may have run some or all of it: the result then
// says that it may have partly run.
void sendWholeKept(const QString& text, DatabaseResult& result, const BatchSend& send);

// The script went through, and what followed it in the database got no answer: the result
// says that it may have partly run from the first send not known kept (a transaction it left
// open may have gone with the connection, or all of it be kept).
void scriptMayHavePartlyRun(DatabaseResult& result);

// After a database's script failed in the window's batch run: when something of it may have
// been kept there (batches before the failing one, or statements of it), what the error box
// adds, saying so and that the database leaves the run unchecked, so that the next run does not
// send the script there again. Empty when nothing of it is known kept: the database keeps its
// mark, and the next run sends it the whole script again, as a script sent whole always was.
QString scriptKeptNotice(const DatabaseResult& result);

} // namespace kuz
