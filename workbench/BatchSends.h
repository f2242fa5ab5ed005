#pragma once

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

} // namespace kuz
