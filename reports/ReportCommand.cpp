#include "ReportCommand.h"

namespace kuz {

void runReportCommand(ReportTarget& target, AssetReport report, bool ownBoxChecked,
                      const QString& year) {
    const AssetReportKind& kind = assetReport(report);
    const QString statement = kind.statement(year);
    target.setScript(statement);
    if (!ownBoxChecked && !target.runOverCheckedDatabases())
        return;
    target.openAndExport(statement, kind.workbookSuffix, kind.columns());
    if (!ownBoxChecked)
        target.showGridWindow();
}

} // namespace kuz
