#pragma once

#include "DatabaseRun.h"
#include "Query.h"
#include "ReportCommand.h"
#include "RunRecord.h"

#include <QString>
#include <functional>

class QProgressBar;

namespace kuz {

class MainWindow;

// The database run's view of the main window: its check list, script memo, report boxes and
// status bar. The progress bar is hidden again when the run ends, however it ends. What the
// script does in each database goes into the run's record, the window's account of it.
// Every statement of the run has the window's run time-out.
class WindowRunTarget : public DatabaseRunTarget {
public:
    WindowRunTarget(MainWindow& w, QProgressBar& progress, RunRecord& record);
    ~WindowRunTarget() override;

    int itemCount() const override;
    QString itemText(int i) const override;
    bool isChecked(int i) const override;
    void uncheck(int i) override;
    QString scriptText() const override;
    void useDatabase(const QString& database) override;
    // A script with GO lines goes batch by batch, one without them whole, as it always did.
    void runScript(const QString& text) override;
    QString keptOfFailedScript() const override;
    int openTransactions() override;
    void rollbackTransactions() override;
    bool settleTransactionsBeforeRun() override;
    bool reportBox(const AssetReportKind& report) const override;
    void writeReport(const AssetReportKind& report) override;
    QString currentDatabase() const override;
    void setStatusText(const QString& text) override;
    void showProgress(int done, int total, const QString& database) override;
    void setBusyCursor() override;
    void setDefaultCursor() override;

private:
    // Sends a statement of the run through the script query.
    void send(const QString& text);
    // Runs a statement of the run. One that finds the connection broken, or gets no answer in
    // time, leaves the connection to be closed as the run ends: the driver cannot be trusted
    // with it again, and the next command opens it anew with the string it holds.
    void watched(const std::function<void()>& statement);

    MainWindow& w_;
    QProgressBar& progress_;
    RunRecord& record_;
    Query checks_; // the open transactions' count and their rollback
    bool broken_ = false;
    // The current database's script went through; what follows is the check after it.
    bool scriptThrough_ = false;
};

// A report command's view of the main window: the memo, the database run, the report query with
// its workbook in the current folder, and the grid window.
class WindowReportTarget : public ReportTarget {
public:
    explicit WindowReportTarget(MainWindow& w) : w_(w) {}
    void setScript(const QString& text) override;
    bool runOverCheckedDatabases() override;
    void openAndExport(const QString& statement, const QString& fileSuffix,
                       const std::vector<ReportColumn>& columns) override;
    void showGridWindow() override;

private:
    MainWindow& w_;
};

} // namespace kuz
