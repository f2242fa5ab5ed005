#pragma once

#include "AssetReports.h"
#include "BatchOptions.h"
#include "DatabaseRun.h"

#include <QString>
#include <QStringList>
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

// Whether kuzbatch's --report value asks for the report: its own value or "both".
bool reportAsked(const QString& optionValue, const AssetReportKind& report);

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

// The databases that did not complete (failed, interrupted or not reached), in target order.
QStringList unfinished(const std::vector<DatabaseResult>& results);
// Whether every database completed and every server was reached.
bool allDone(const std::vector<DatabaseResult>& results);

// The databases whose script was cut off by an interrupt: it may have partly run there, so no
// resume command runs it again; the user must look first.
QStringList uncertainScripts(const std::vector<DatabaseResult>& results);

// The databases whose script failed in a batch that may have partly run (see partlyRun), and
// was not cut off by an interrupt or a time-out as well (then the script is left alone).
std::vector<const DatabaseResult*> partlyRunBatches(const std::vector<DatabaseResult>& results);

// The command lines that run what is left, from the original one, without repeating a step
// that was done: "--from NAME" when what is left is the failed database and every target
// after it, each with all its steps; otherwise "--database NAME" for exactly the unfinished
// ones, one command for each set of steps left (a database whose script ran but whose summary
// workbook failed gets "--report summary" without the script) and place in the script to
// start at ("--from-batch N" after kept batches). A database whose script may have partly run
// is left out. With several servers, the commands of each server, each with "--server S"; a
// server not reached gets the original targets. With --collect, each command that runs the
// script collects into a file of its own. Arguments are quoted for a POSIX shell.
QStringList resumeCommands(const QString& program, const QStringList& arguments,
                           const std::vector<DatabaseResult>& results);

// With --collect, the resume commands write the rest of the rows to "rows-rest.xlsx" for
// "rows.xlsx" (the second such command to "rows-rest-2.xlsx"), so that the table of the
// databases done is not replaced.
QString restFileName(const QString& file, int number = 1);

// An argument as a POSIX shell reads it back.
QString shellQuoted(const QString& argument);

} // namespace kuz
