#pragma once

#include "BatchLedger.h"
#include "ResultCollector.h"

#include <QByteArray>
#include <QStringList>
#include <vector>

namespace kuz {

// The output of --json, for a scheduler or a monitoring system: one JSON object a line, with
// the same facts as the lines for people.
//   {"type":"database","server":"db1","database":"KUZ_A_2026","outcome":"ok","steps":["script"],
//    "seconds":0.41,"rowsAffected":5,"message":"","workbooks":[]}
//   {"type":"summary","databases":4,"ok":3,"failed":1,"interrupted":0,"notReached":0,
//    "serversNotReached":[],"seconds":2.1,"notProcessed":[…],"mayHavePartlyRun":[…],
//    "resume":[…]}
// outcome is "ok", "failed", "interrupted" or "not reached"; rowsAffected is null when the
// script reported no count; database is null for a server that could not be reached (its
// message says why); "resumeAtBatch":"3" is where a failed script resumes after kept batches;
// with --output-each, "resultFiles":[…] lists the files of its result sets written.
QByteArray databaseJson(const DatabaseResult& result);

// With --collect, the summary also tells what went into the table:
//   "collected":{"file":"rows.xlsx","rows":26,"databases":4,"notCollected":[…]}
// The lists of databases hold bare names with one server; with several, where a name alone
// does not say which server's database it is, {"server":"db1","database":"KUZ_A_2026"}.
QByteArray summaryJson(const std::vector<DatabaseResult>& results, double seconds,
                       const QStringList& resumeCommands, bool severalServers,
                       const ResultCollector* collected = nullptr, const QString& file = {});

} // namespace kuz
