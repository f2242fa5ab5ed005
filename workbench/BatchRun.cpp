/*
 * Runs the window's batch over each checked database in list order. Each database gets a USE, then
 * either the script or the detail report, then the summary report if asked for. Progress is shown
 * before each database, and the database is unchecked once its steps have run. The busy cursor is
 * set at the start and the default one comes back after the last database.
 */
#include "BatchRun.h"

#include "SqlNames.h"

namespace kuz {

QString useStatement(const QString& database) {
    return QStringLiteral("USE ") + bracketName(database);
}

// Use always comes first. A detail report takes the place of the script, so the script does not
// run then. For example, no detail, a summary and a script give Use, Script, SummaryReport.
std::vector<BatchStep> batchSteps(bool detailReport, bool summaryReport, bool withScript) {
    std::vector<BatchStep> steps{BatchStep::Use};
    if (detailReport)
        steps.push_back(BatchStep::DetailReport);
    else if (withScript)
        steps.push_back(BatchStep::Script);
    if (summaryReport)
        steps.push_back(BatchStep::SummaryReport);
    return steps;
}

void runBatch(BatchTarget& target) {
    target.setBusyCursor();
    int total = 0;
    // The checked items are counted first, so that progress can give a total before any database
    // is run.
    for (int i = 0; i < target.itemCount(); ++i)
        if (target.isChecked(i))
            ++total;
    int done = 0;
    for (int index = 0; index < target.itemCount(); ++index) {
        if (!target.isChecked(index))
            continue;
        const QString database = target.itemText(index);
        target.showProgress(done, total, database);
        for (const BatchStep step :
             batchSteps(target.detailBox(), target.summaryBox(), target.hasScript())) {
            switch (step) {
            case BatchStep::Use:
                target.runCommand(useStatement(database));
                break;
            case BatchStep::Script:
                target.runCommand(target.scriptText());
                break;
            case BatchStep::DetailReport:
                target.detailReport();
                break;
            case BatchStep::SummaryReport:
                target.summaryReport();
                break;
            }
        }
        // The status shows the database the connection is in once the steps are done, which is not
        // always the one the item named.
        target.setStatusText(target.currentDatabase());
        target.uncheck(index);
        ++done;
    }
    target.setDefaultCursor();
}

} // namespace kuz
