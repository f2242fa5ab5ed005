#pragma once

#include "AssetReports.h"

#include <QString>

namespace kuz {

// What a report command needs of the window.
class ReportTarget {
public:
    virtual ~ReportTarget() = default;
    // Sets the report query's statement and the columns' declared fields, and exports its rows
    // in the columns to the workbook named by the suffix, the current directory and the current
    // database. The window's report query keeps the rows for its grid window, which shows them
    // in the same columns; kuzbatch, which has no grid, writes each row to the workbook as it is
    // fetched and keeps none, so a report of any size takes little memory.
    virtual void openAndExport(const QString& statement, const QString& fileSuffix,
                               const std::vector<ReportColumn>& columns) = 0;

    // The window's part: the statement shown as the memo's whole text, and, with the workbook
    // box clear, the database run over the checked databases and the grid window. A run without a
    // window has no memo and always reports with the box checked, so it leaves them empty.
    virtual void setScript(const QString& /*text*/) {}
    // False when the database run did not start (the user kept an open transaction open): the
    // command then does nothing more.
    virtual bool runOverCheckedDatabases() { return true; }
    virtual void showGridWindow() {}
};

// One press of a report command. With its own workbook box checked (the use in a database run) it
// reports on the current database alone and shows no window; with the box clear it first runs the
// database run over the checked databases, then reports on the current one and shows the grid.
void runReportCommand(ReportTarget& target, const AssetReportKind& report, bool ownBoxChecked,
                      const QString& year);

} // namespace kuz
