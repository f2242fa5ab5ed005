#pragma once

#include "AssetReports.h"
#include "BatchOptions.h"
#include "DatabaseResult.h"
#include "DatabaseRun.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kuz {

// Whether kuzbatch's --report value asks for the report: its own value or "both".
bool reportAsked(const QString& optionValue, const AssetReportKind& report);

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
