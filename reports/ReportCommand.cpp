/*
 * Sets the statement as the script before the database run, so it is set even when the run does
 * not start and nothing is exported.
 */
#include "ReportCommand.h"

namespace kuz {

void runReportCommand(ReportTarget& target, const AssetReportKind& report, bool ownBoxChecked,
                      const QString& year) {
    const QString statement = report.statement(year);
    target.setScript(statement);
    if (!ownBoxChecked && !target.runOverCheckedDatabases())
        return;
    target.openAndExport(statement, report.workbookSuffix, report.columns());
    if (!ownBoxChecked)
        target.showGridWindow();
}

} // namespace kuz
