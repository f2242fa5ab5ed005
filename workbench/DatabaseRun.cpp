/*
 * Carries out the database run over a DatabaseRunTarget and builds the texts it shows.
 * runOverDatabases walks the checked list items, asks runSteps for each database's steps, and
 * tells the observer before and after each step. The script goes through runScriptOnce, runScript
 * and sendScript in that nesting. sendScript gives a data-layer failure its placed text, runScript
 * rolls back a transaction left open, and runScriptOnce unchecks a database whose failed script
 * may have kept batches. Between runs the only state is the target's check marks: a database is
 * unchecked when all its steps completed, or when its failed script may have kept something.
 */
#include "DatabaseRun.h"

#include "SqlNames.h"

#include <stdexcept>

namespace kuz {

QString useStatement(const QString& database) {
    return QStringLiteral("USE ") + bracketName(database);
}

std::vector<RunStep> runSteps(const std::function<bool(const AssetReportKind&)>& asked,
                              bool withScript) {
    // The switch always comes first, so every later step runs in the database just switched to.
    std::vector<RunStep> steps{RunStep::Use};
    bool scriptReplaced = false;
    // First pass: an asked report that replaces the script goes where the script would be.
    // Example: detail report and one other report asked, withScript true, gives Use, detail,
    // other, with no Script step.
    for (const AssetReportKind& report : assetReports())
        if (report.replacesScript && asked(report)) {
            steps.push_back(reportStep(report));
            scriptReplaced = true;
        }
    if (!scriptReplaced && withScript)
        steps.push_back(RunStep::Script);
    for (const AssetReportKind& report : assetReports())
        if (!report.replacesScript && asked(report))
            steps.push_back(reportStep(report));
    return steps;
}

std::vector<RunStep> runSteps(const std::set<const AssetReportKind*>& asked, bool withScript) {
    // Reports are matched by address, so only the entries of assetReports() themselves count as
    // asked.
    return runSteps([&](const AssetReportKind& report) { return asked.contains(&report); },
                    withScript);
}

RunStep reportStep(const AssetReportKind& report) {
    return {RunStep::Kind::Report, &report};
}

const AssetReportKind* stepReport(RunStep step) {
    return step.kind == RunStep::Kind::Report ? step.report : nullptr;
}

QString openTransactionMessage(const QString& database) {
    return QStringLiteral("The script left a transaction open in %1; it was rolled back, and "
                          "nothing the script did inside it was kept")
        .arg(database);
}

TransactionQuestion openTransactionQuestion(int count, TransactionMoment moment) {
    // A count of 1 gets the singular wording; any other count gets the plural.
    const QString open =
        count == 1
            ? QStringLiteral("A transaction is still open on the connection.")
            : QStringLiteral("%1 nested transactions are still open on the connection.").arg(count);
    if (moment == TransactionMoment::Closing)
        return {open + QLatin1Char(' ') +
                    (count == 1 ? QStringLiteral("Closing the connection would roll it back.")
                                : QStringLiteral("Closing the connection would roll them back.")),
                QStringLiteral("Commit what the scripts changed, roll it back, or cancel and keep "
                               "the connection open?")};
    return {open + QStringLiteral(" The batch run does not start inside it: after the script, the "
                                  "run would roll it back with everything it holds."),
            QStringLiteral("Commit what the scripts changed, roll it back, or cancel the batch "
                           "run?")};
}

QString scriptFailure(const DbError& e, const QString& database, bool script) {
    const QString what = QString::fromUtf8(e.what());
    // A lost connection is told by where it happened: the script flag chooses between the
    // partly-run wording and the wording for the USE.
    if (e.connectionLost())
        return script ? QStringLiteral("The connection to the server was lost while running the "
                                       "script in %1; the script may have partly run there (%2)")
                            .arg(database, what)
                      : QStringLiteral("The connection to the server was lost while switching "
                                       "to %1 (%2)")
                            .arg(database, what);
    // A server line number is added only for the script; a failed USE keeps the bare text.
    if (script && e.line > 0)
        return QStringLiteral("%1 (line %2)").arg(what).arg(e.line);
    return what;
}

namespace {

// Rolls back what the script left open; false when nothing was.
bool rolledBack(DatabaseRunTarget& target) {
    // With nothing open there is nothing to roll back, and the callers then let the original
    // failure stand as it is.
    if (target.openTransactions() == 0)
        return false;
    target.rollbackTransactions();
    return true;
}

// Switches to the database; a failure of the data layer says where it happened.
void switchTo(DatabaseRunTarget& target, const QString& database) {
    try {
        target.useDatabase(database);
    } catch (const DbError& e) {
        // An error that is already placed keeps its text, so the database and the wording are not
        // added a second time.
        if (e.placed)
            throw;
        throw e.placedAs(scriptFailure(e, database, false).toStdString());
    }
}

// Sends the script as the memo holds it now; a failure of the data layer says where it
// happened.
void sendScript(DatabaseRunTarget& target, const QString& database) {
    try {
        // The text is read at the moment of sending, so the memo as it is now is what runs in this
        // database.
        target.runScript(target.scriptText());
    } catch (const DbError& e) {
        if (e.placed)
            throw;
        throw e.placedAs(scriptFailure(e, database, true).toStdString());
    }
}

void runScript(DatabaseRunTarget& target, const QString& database) {
    try {
        sendScript(target, database);
    } catch (const std::exception& failure) {
        // A failed send may still leave a transaction open; rolling it back keeps the next
        // database from running inside it.
        bool rolled = false;
        try {
            rolled = rolledBack(target);
        } catch (const std::exception&) {
            // The connection is gone, and the server rolls back with it: the script's own
            // failure is the one to tell.
        }
        // Nothing was rolled back, or the rollback itself threw: the original exception propagates
        // unchanged.
        if (!rolled)
            throw;
        // After a rollback, the failure is rethrown with a second line that names the rolled-back
        // transaction.
        rethrowWithMessage(failure, QStringLiteral("%1\n%2")
                                        .arg(QString::fromUtf8(failure.what()),
                                             QStringLiteral("The transaction the script opened "
                                                            "in %1 was rolled back.")
                                                 .arg(database))
                                        .toStdString());
    }
    // The script went through; a transaction it left open would otherwise end only with the
    // connection, after the database was counted as done.
    bool rolled = false;
    try {
        rolled = rolledBack(target);
    } catch (const DbError& e) {
        // The script went through, and the connection went before the check after it: a
        // transaction it left open has gone with the connection, so it may have partly run.
        throw e.placedAs(scriptFailure(e, database, true).toStdString());
    }
    // A rolled-back transaction turns a successful script into a failure, so the run stops at this
    // database.
    if (rolled)
        throw std::runtime_error(openTransactionMessage(database).toStdString());
}

// The script in a database; when its failure may have left some of it kept, the database
// leaves the run, so that the next one does not send it there again.
void runScriptOnce(DatabaseRunTarget& target, const QString& database, int index) {
    try {
        runScript(target, database);
    } catch (const std::exception& failure) {
        // Only when the target says some batches may have been kept is the database unchecked, so
        // the next run skips it and does not send them again; the failure still ends this run.
        const QString kept = target.keptOfFailedScript();
        if (kept.isEmpty())
            throw;
        target.uncheck(index);
        rethrowWithMessage(
            failure,
            QStringLiteral("%1\n%2").arg(QString::fromUtf8(failure.what()), kept).toStdString());
    }
}

} // namespace

bool runOverDatabases(DatabaseRunTarget& target, RunObserver* observer) {
    // Counting first gives showProgress its total, and it lets an empty selection skip settling
    // transactions.
    int total = 0;
    for (int i = 0; i < target.itemCount(); ++i)
        if (target.isChecked(i))
            ++total;
    // With nothing checked nothing runs, and nothing could be rolled back.
    if (total > 0 && !target.settleTransactionsBeforeRun())
        return false;
    target.setBusyCursor();
    int done = 0;
    // itemCount is read again on every pass, as the target allows.
    for (int index = 0; index < target.itemCount(); ++index) {
        if (!target.isChecked(index))
            continue;
        const QString database = target.itemText(index);
        target.showProgress(done, total, database);
        const auto boxChecked = [&](const AssetReportKind& report) {
            return target.reportBox(report);
        };
        // The steps are worked out for each database from the report boxes and hasScript.
        for (const RunStep step : runSteps(boxChecked, target.hasScript())) {
            if (observer)
                observer->stepStarting(database, step);
            // An exception from any step leaves the loop before stepDone and before uncheck. The
            // database stays checked unless runScriptOnce unchecked it, and the busy cursor stays.
            switch (step.kind) {
            case RunStep::Kind::Use:
                switchTo(target, database);
                break;
            case RunStep::Kind::Script:
                runScriptOnce(target, database, index);
                break;
            case RunStep::Kind::Report:
                target.writeReport(*step.report);
                break;
            }
            if (observer)
                observer->stepDone(database, step);
        }
        // The status shows the database the connection is in after the steps.
        target.setStatusText(target.currentDatabase());
        target.uncheck(index);
        ++done;
    }
    // Reached only when no step threw.
    target.setDefaultCursor();
    return true;
}

} // namespace kuz
