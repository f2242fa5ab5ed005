#pragma once

#include "DatabaseResult.h"
#include "ResultCollector.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace kuz {

class Query;

// Told before each database, with how many are done; false stops the collecting there (the
// user cancelled).
using CollectProgress = std::function<bool(int done, int total, const QString& database)>;

// The window's merged rows: the script once in each database, in the order given, through the
// query on its connection (a USE, then the script: its GO batches one after another, each its
// count times, a script without them whole). As kuzbatch --collect does, the script's first
// result that has columns, in whichever batch, goes to the collector, which merges it in
// database order or names the database whose columns differ; the later results are dropped.
// It is a query run, not a batch run: no mark changes, no transaction is looked at, and what
// the script writes is written, as Open writes it.
// The first failure ends it, thrown again as "<database>: <why>" (the batch and its lines as
// kuzbatch names them). Returns each database's result (the rows collected, or why none), or
// nothing when progress stopped it.
std::optional<std::vector<DatabaseResult>>
collectOverDatabases(Query& query, const QStringList& databases, const QString& script,
                     ResultCollector& collector, const CollectProgress& progress);

// What the window says of the databases whose rows were left out: the first database's name and
// each one left out with its reason, one a line; empty when none was.
QString notCollectedText(const ResultCollector& collector,
                         const std::vector<DatabaseResult>& results);

} // namespace kuz
