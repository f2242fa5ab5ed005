#include "WindowTargets.h"

#include "AssetSheet.h"
#include "BatchSends.h"
#include "BusyCursor.h"
#include "DbError.h"
#include "GridWindow.h"
#include "MainWindow.h"
#include "TransactionPrompt.h"
#include "Transactions.h"

#include <QCheckBox>
#include <QListWidget>
#include <QProgressBar>
#include <QStatusBar>
#include <filesystem>

namespace kuz {

WindowRunTarget::WindowRunTarget(MainWindow& w, QProgressBar& progress, RunRecord& record)
    : w_(w), progress_(progress), record_(record),
      checks_(w.connection_, QStringLiteral("TransactionCount")) {
    w_.scriptQuery_.setTimeout(w_.runTimeout());
    checks_.setTimeout(w_.runTimeout());
}

WindowRunTarget::~WindowRunTarget() {
    // ExecSQL and Open wait for their answer as long as it takes, as they always did.
    w_.scriptQuery_.setTimeout(0);
    if (broken_)
        w_.connection_.close();
    progress_.hide();
}

void WindowRunTarget::watched(const std::function<void()>& statement) {
    try {
        statement();
    } catch (const DbError& e) {
        if (e.connectionLost() || e.timedOut())
            broken_ = true;
        throw;
    }
}

int WindowRunTarget::itemCount() const {
    return w_.databaseList_->count();
}

QString WindowRunTarget::itemText(int i) const {
    return w_.databaseList_->item(i)->text();
}

bool WindowRunTarget::isChecked(int i) const {
    return w_.databaseList_->item(i)->checkState() == Qt::Checked;
}

void WindowRunTarget::uncheck(int i) {
    w_.databaseList_->item(i)->setCheckState(Qt::Unchecked);
}

QString WindowRunTarget::scriptText() const {
    return w_.memo().text();
}

void WindowRunTarget::send(const QString& text) {
    watched([&] {
        w_.scriptQuery_.setSql(text);
        w_.scriptQuery_.execute();
    });
}

void WindowRunTarget::useDatabase(const QString& database) {
    scriptThrough_ = false;
    send(useStatement(database));
}

void WindowRunTarget::runScript(const QString& text) {
    DatabaseResult& result = *record_.current();
    if (const std::optional<std::vector<ScriptBatch>> batches = goBatches(text)) {
        sendBatchesKept(
            *batches, result,
            [this](const QString& batch) {
                send(batch);
                return w_.scriptQuery_.rowsAffected();
            },
            [this] { return openTransactions(); });
        scriptThrough_ = true;
        return;
    }
    sendWholeKept(text, result, [this](const QString& whole) {
        send(whole);
        return w_.scriptQuery_.rowsAffected();
    });
    scriptThrough_ = true;
}

QString WindowRunTarget::keptOfFailedScript() const {
    return scriptKeptNotice(*record_.current());
}

int WindowRunTarget::openTransactions() {
    int open = 0;
    try {
        watched([&] { open = openTransactionCount(checks_); });
    } catch (const DbError&) {
        // The script went through and the check after it got no answer: a transaction it left
        // open went with the connection, or what it did is kept. Sent again, it might run
        // twice.
        if (scriptThrough_)
            scriptMayHavePartlyRun(*record_.current());
        throw;
    }
    return open;
}

void WindowRunTarget::rollbackTransactions() {
    watched([&] { rollbackOpenTransactions(checks_); });
}

bool WindowRunTarget::settleTransactionsBeforeRun() {
    if (!w_.connection_.isOpen())
        return true;
    return settleOpenTransactions(checks_, [this](int count) {
        return TransactionPrompt::ask(&w_, count, TransactionMoment::DatabaseRun);
    });
}

bool WindowRunTarget::reportBox(const AssetReportKind& report) const {
    return w_.reportBoxChecked(report);
}

void WindowRunTarget::writeReport(const AssetReportKind& report) {
    w_.writeReport(report);
}

QString WindowRunTarget::currentDatabase() const {
    return w_.connection_.currentDatabase();
}

void WindowRunTarget::setStatusText(const QString& text) {
    w_.setStatusText(text);
    w_.statusBar_->repaint();
}

void WindowRunTarget::showProgress(int done, int total, const QString& database) {
    // The bar carries the progress, so the status text keeps naming the last database that
    // completed, also when this one fails.
    progress_.setRange(0, total);
    progress_.setValue(done);
    progress_.setFormat(QStringLiteral("%1 / %2  %3").arg(done + 1).arg(total).arg(database));
    progress_.show();
    w_.statusBar_->repaint();
}

void WindowRunTarget::setBusyCursor() {
    cursor::setBusy();
}

void WindowRunTarget::setDefaultCursor() {
    cursor::setDefault();
}

void WindowReportTarget::setScript(const QString& text) {
    w_.memo().replace(text);
}

bool WindowReportTarget::runOverCheckedDatabases() {
    return w_.runOverDatabasesUnlessCancelled();
}

// The window keeps the report's rows in the use in a database run too: the grid window, when it is
// shown, shows the rows of the last report in its columns, also of reports made later in a
// database run.
void WindowReportTarget::openAndExport(const QString& statement, const QString& fileSuffix,
                                       const std::vector<ReportColumn>& columns) {
    w_.gridWindow_->showColumns(columns);
    w_.reportQuery_.setFields(declaredFields(columns));
    w_.reportQuery_.setSql(statement);
    w_.reportQuery_.open();
    exportAssetWorkbook(
        w_.reportQuery_,
        [&] {
            return workbookPath(std::filesystem::current_path(), w_.connection_.currentDatabase(),
                                fileSuffix);
        },
        columns);
}

void WindowReportTarget::showGridWindow() {
    w_.gridWindow_->show();
    w_.gridWindow_->raise();
    w_.gridWindow_->activateWindow();
}

} // namespace kuz
