#include "WindowTargets.h"

#include "AssetSheet.h"
#include "BusyCursor.h"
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

WindowBatchTarget::~WindowBatchTarget() {
    progress_.hide();
}

int WindowBatchTarget::itemCount() const {
    return w_.CheckListBox1->count();
}

QString WindowBatchTarget::itemText(int i) const {
    return w_.CheckListBox1->item(i)->text();
}

bool WindowBatchTarget::isChecked(int i) const {
    return w_.CheckListBox1->item(i)->checkState() == Qt::Checked;
}

void WindowBatchTarget::uncheck(int i) {
    w_.CheckListBox1->item(i)->setCheckState(Qt::Unchecked);
}

QString WindowBatchTarget::scriptText() const {
    return w_.memo().text();
}

void WindowBatchTarget::runCommand(const QString& text) {
    w_.ADOQuery1.setSql(text);
    w_.ADOQuery1.execute();
}

int WindowBatchTarget::openTransactions() {
    return openTransactionCount(w_.ADOConnection1);
}

void WindowBatchTarget::rollbackTransactions() {
    rollbackOpenTransactions(w_.ADOConnection1);
}

bool WindowBatchTarget::settleTransactionsBeforeRun() {
    return settleOpenTransactions(w_.ADOConnection1, [this](int count) {
        return TransactionPrompt::ask(&w_, count, TransactionMoment::BatchRun);
    });
}

bool WindowBatchTarget::detailBox() const {
    return w_.CheckBox2->isChecked();
}

bool WindowBatchTarget::summaryBox() const {
    return w_.CheckBox3->isChecked();
}

void WindowBatchTarget::detailReport() {
    w_.DEMDetayli();
}

void WindowBatchTarget::summaryReport() {
    w_.DEMOzet();
}

QString WindowBatchTarget::currentDatabase() const {
    return w_.ADOConnection1.currentDatabase();
}

void WindowBatchTarget::setStatusText(const QString& text) {
    w_.setStatusText(text);
    w_.StatusBar1->repaint();
}

void WindowBatchTarget::showProgress(int done, int total, const QString& database) {
    // The bar carries the progress, so the status text keeps naming the last database that
    // completed, also when this one fails.
    progress_.setRange(0, total);
    progress_.setValue(done);
    progress_.setFormat(QStringLiteral("%1 / %2  %3").arg(done + 1).arg(total).arg(database));
    progress_.show();
    w_.StatusBar1->repaint();
}

void WindowBatchTarget::setBusyCursor() {
    cursor::setBusy();
}

void WindowBatchTarget::setDefaultCursor() {
    cursor::setDefault();
}

void WindowReportTarget::setScript(const QString& text) {
    w_.memo().replace(text);
}

bool WindowReportTarget::runBatch() {
    return w_.runBatchOverChecked();
}

// The window keeps the report's rows in the batch use too: the grid window, when it is shown,
// shows the rows of the last report, also of reports made later in a batch run.
void WindowReportTarget::openAndExport(const QString& statement, const QString& fileSuffix) {
    w_.ADOQuery11.setSql(statement);
    w_.ADOQuery11.open();
    exportAssetWorkbook(w_.ADOQuery11, [&] {
        return workbookPath(std::filesystem::current_path(), w_.ADOConnection1.currentDatabase(),
                            fileSuffix);
    });
}

void WindowReportTarget::showGridWindow() {
    w_.Form3->show();
    w_.Form3->raise();
    w_.Form3->activateWindow();
}

} // namespace kuz
