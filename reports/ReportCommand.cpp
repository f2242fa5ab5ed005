#include "ReportCommand.h"

namespace kuz {

QString workbookSuffix(AssetReport report) {
    return assetReport(report).workbookSuffix;
}

void runReportCommand(ReportTarget& target, AssetReport report, bool ownBoxChecked,
                      const QString& year) {
    const QString statement = assetReport(report).statement(year);
    target.setScript(statement);
    if (!ownBoxChecked && !target.runOverCheckedDatabases())
        return;
    target.openAndExport(statement, workbookSuffix(report));
    if (!ownBoxChecked)
        target.showGridWindow();
}

} // namespace kuz
