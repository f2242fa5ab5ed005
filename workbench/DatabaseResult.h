#pragma once

// What a run over databases did in each of them: kuzbatch's result lines and JSON and the
// window's account of a batch run are built from these entries and these texts.
#include "DatabaseRun.h"
#include "ScriptBatches.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace kuz {

// Interrupted: the run was stopped (a signal) while this database's work was going on.
enum class Outcome { Pending, Ok, Failed, Interrupted, NotReached };

// What happened in one target database. An entry without a database stands for every database
// of a server that could not be reached (its targets are not known).
struct DatabaseResult {
    QString server; // as given to --server or in the settings file
    QString database;
    Outcome outcome = Outcome::Pending;
    double seconds = 0;
    std::int64_t rowsAffected = -1; // the script's count; -1 when it reported none
    QStringList workbooks;          // files written
    QStringList resultFiles;        // with --output-each: the result sets' files written
    QString message;                // the failure's text
    // With --collect: the rows of its first result set put in the merged table (-1 when none
    // were), or why they were left out.
    qint64 rowsCollected = -1;
    QString notCollected;
    // The steps that ended done (never "Use"), and the one that was cut off by an interrupt:
    // it may have partly run.
    std::vector<RunStep> done;
    std::optional<RunStep> uncertain;
    // A script that failed after kept batches (no --transaction): where to start it again,
    // the failing batch, so that no batch kept runs twice.
    std::optional<ScriptPoint> resumeAt;
    // A script that failed after statements of the failing batch (or of the batches from
    // this one up to it) may have run and been kept: the first such batch. It is never sent
    // again by a resume, which goes on at resumeAt, after the failing one (no resumeAt when
    // the failing one was the last); the rest of it is the user's to finish.
    std::optional<ScriptPoint> partlyRun;

    bool isDone(RunStep step) const;
    // The entry of a server that could not be reached.
    bool wholeServer() const { return database.isEmpty(); }
};

// "use", "script", or the step name of the report the step writes.
QString stepName(RunStep step);

// "ok", "failed", "interrupted" or "not reached".
QString outcomeName(Outcome outcome);

// "2.41 s": seconds to the hundredth.
QString secondsText(double seconds);

// What a failed or interrupted database's line says after its outcome and time, on one line:
// the steps done and the batches kept before the failure, then its message ("(script done)
// Permission denied", "(the batches before 3 kept) Invalid object name 'T'."); for others
// their message alone.
QString outcomeMessage(const DatabaseResult& result);

// The one line printed for a database, its name padded to the width given; with a server
// width, the server first, padded to it (a run over several servers).
QString resultLine(const DatabaseResult& result, qsizetype nameWidth, qsizetype serverWidth = 0);

// How many databases ended each way, and how many servers could not be reached at all.
struct OutcomeCounts {
    int ok = 0, failed = 0, interrupted = 0, notReached = 0;
    int serversNotReached = 0;
    int databases() const { return ok + failed + interrupted + notReached; }
};
OutcomeCounts countOutcomes(const std::vector<DatabaseResult>& results);

// "5 databases: 3 ok, 1 failed, 1 not reached in 2.41 s".
QString summaryLine(const std::vector<DatabaseResult>& results, double seconds);

} // namespace kuz
