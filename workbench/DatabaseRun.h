#pragma once

#include "AssetReports.h"
#include "DbError.h"

#include <QString>
#include <functional>
#include <set>
#include <vector>

namespace kuz {

// What the database run needs of the window, and no more, so that it runs under test without one.
class DatabaseRunTarget {
public:
    virtual ~DatabaseRunTarget() = default;

    // The database check list; the count is read anew before every pass.
    virtual int itemCount() const = 0;
    virtual QString itemText(int index) const = 0;
    virtual bool isChecked(int index) const = 0;
    virtual void uncheck(int index) = 0;

    // The script memo's whole text, read at the moment it is needed. The window always has
    // one; a run that only writes reports has none.
    virtual bool hasScript() const { return true; }
    virtual QString scriptText() const = 0;
    // The statements of a database's steps, sent through the script query; a failure of the
    // data layer throws its DbError. The switch to the database (useStatement):
    virtual void useDatabase(const QString& database) = 0;
    // and the script, as scriptText gave it, in the database switched to.
    virtual void runScript(const QString& text) = 0;
    // After the script failed in the database: what of it may have been kept there, when
    // something may have been (batches sent before the failing one); empty when nothing was.
    // Such a database leaves the run unchecked, with this added to the failure.
    virtual QString keptOfFailedScript() const { return {}; }
    // The transactions open on the connection (@@TRANCOUNT), and the rollback of all of them.
    virtual int openTransactions() = 0;
    virtual void rollbackTransactions() = 0;
    // Before the first database. A transaction the user left open on the connection would be
    // taken for the script's own after it ran, and rolled back with everything in it: true when
    // none is open or the user has committed or rolled it back, false to leave it open and run
    // nothing. A run on a connection of its own has none.
    virtual bool settleTransactionsBeforeRun() { return true; }

    // Whether the report's box asks for its workbook in every database.
    virtual bool reportBox(const AssetReportKind& report) const = 0;
    // The report's command for the current database alone: a workbook, no window.
    virtual void writeReport(const AssetReportKind& report) = 0;

    virtual QString currentDatabase() const = 0;

    // What only a window shows; a run without one leaves them empty.
    virtual void setStatusText(const QString& /*text*/) {}
    // Which database is being worked on and how many of the checked ones are done, shown at
    // once (the run keeps the event loop waiting until it ends).
    virtual void showProgress(int /*done*/, int /*total*/, const QString& /*database*/) {}
    virtual void setBusyCursor() {}
    virtual void setDefaultCursor() {}
};

// "USE " and the database name in brackets, "]" doubled, so every existing name can be
// switched to, blanks and all.
QString useStatement(const QString& database);

// A step is the switch, the script, or the writing of one report's workbook: a new report of
// the table is a new step with no change here.
struct RunStep {
    enum class Kind { Use, Script, Report };
    Kind kind;
    const AssetReportKind* report = nullptr; // the report a Report step writes; none for others

    static const RunStep Use;
    static const RunStep Script;

    // By kind, then by report in the table's order (journals keep each database's steps by step).
    auto operator<=>(const RunStep&) const = default;
};
inline constexpr RunStep RunStep::Use{RunStep::Kind::Use};
inline constexpr RunStep RunStep::Script{RunStep::Kind::Script};

// What is done in each database of a run, in this order: switch to it, then the script, or in
// its place the report that takes it (the detail report) when that report is asked for, then the
// other reports asked for, in the order of assetReports(). The window always has a script, its
// memo, even an empty one; a run without one leaves it out.
std::vector<RunStep> runSteps(const std::function<bool(const AssetReportKind&)>& asked,
                              bool withScript = true);
std::vector<RunStep> runSteps(const std::set<const AssetReportKind*>& asked,
                              bool withScript = true);

// The step that writes a report's workbook, and the report a step writes (none for the switch
// and the script).
RunStep reportStep(const AssetReportKind& report);
const AssetReportKind* stepReport(RunStep step);

// What a database run's watcher hears of each database's steps (the headless run keeps its
// per-step results and its journal with it); the window has none.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void stepStarting(const QString& database, RunStep step) = 0;
    virtual void stepDone(const QString& database, RunStep step) = 0;
};

// The text of a failure of the script (or of the USE before it) in a database: a lost
// connection says where and that the script may have partly run; a server error names the
// script's line when the server gives it.
QString scriptFailure(const DbError& error, const QString& database, bool script);

// The message of a database whose script left a transaction open, which was rolled back.
QString openTransactionMessage(const QString& database);

// When the user is asked what to do with the transactions open on the connection: as it is
// about to close, or as a database run is about to start (which would take them for its script's
// and roll them back).
enum class TransactionMoment { Closing, DatabaseRun };
// The question, and the line under it that names the choices.
struct TransactionQuestion {
    QString text;
    QString choices;
};
TransactionQuestion openTransactionQuestion(int count, TransactionMoment moment);

// Runs the script (or the report commands the boxes choose) once in every checked database, in
// list order. A database's mark is cleared only when all of its steps have completed; the
// first failure ends the run there, with that database and the ones after it still checked,
// so the next run resumes with it. The cursor is left busy on failure; the window's timer
// resets it.
// Only a database where the failed script may have kept something (keptOfFailedScript) is
// unchecked too: sent the script again, it would run what was kept twice.
// A transaction that the script leaves open would be rolled back when the connection ends,
// after the database was counted as done: it is rolled back at once and the database fails
// (also when the script itself failed, so no later database runs inside it). So that this is
// only ever the script's own, the run starts only with no transaction open (see
// settleTransactionsBeforeRun).
// False when it did not start: the user kept an open transaction open.
bool runOverDatabases(DatabaseRunTarget& target, RunObserver* observer = nullptr);

} // namespace kuz
