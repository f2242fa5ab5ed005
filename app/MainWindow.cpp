#include "MainWindow.h"

#include "AssetReports.h"
#include "BatchSends.h"
#include "BusyCursor.h"
#include "CollectOverDatabases.h"
#include "CollectedTable.h"
#include "DatabaseList.h"
#include "DatabaseRun.h"
#include "ErrorBox.h"
#include "GridExport.h"
#include "GridStyle.h"
#include "GridWindow.h"
#include "PreparedStatements.h"
#include "QueryModel.h"
#include "ReportCommand.h"
#include "ResultWindow.h"
#include "RunAccount.h"
#include "RunRecord.h"
#include "Settings.h"
#include "TableList.h"
#include "TransactionPrompt.h"
#include "WindowTargets.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>

namespace kuz {
namespace {

// Hands a double click on a widget to a command.
class DoubleClickFilter : public QObject {
public:
    DoubleClickFilter(QObject* parent, std::function<void()> command)
        : QObject(parent), command_(std::move(command)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            command_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> command_;
};

} // namespace
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    buildControls();
    bindEvents();

    cursorTimer_.setObjectName(QStringLiteral("Timer1"));
    cursorTimer_.setInterval(1000);
    connect(&cursorTimer_, &QTimer::timeout, this, &MainWindow::resetCursor);
    cursorTimer_.start();

    // Until the first connect the connection holds a fixed address on this machine.
    connection_.setConnectionString(
        QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;"
                       "Data Source=127.0.0.1;"));
    connection_.setConnectionTimeout(1);
    connection_.setAfterConnect([this] { showCurrentDatabase(); });
    databaseListQuery_.setFields(databaseListFields());
    // The result window shows the first rows of a result of any size at once; the rest come
    // while it is shown.
    scriptQuery_.setOpenRows(QueryModel::rowsPerFetch);

    resultWindow_ = std::make_unique<ResultWindow>(scriptQuery_, connection_);
    tableListModel_ = std::make_unique<QueryModel>(tableListQuery_);
    tableListModel_->setObjectName(QStringLiteral("DataSource3"));
    tableList_->setModel(tableListModel_.get());
    tableList_->setItemDelegate(new grid::CellDelegate(tableList_));
    connect(tableList_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { tableListQuery_.setPosition(current.row()); });
    // Each report gives the report query its fields and the grid window its columns.
    gridWindow_ = std::make_unique<GridWindow>(reportQuery_, assetReports().front().columns());
    runAccount_ = std::make_unique<RunAccount>();

    loadSettings();
}

MainWindow::~MainWindow() = default;

void MainWindow::runGuarded(void (MainWindow::*command)()) {
    runGuarded([this, command] { (this->*command)(); });
}

void MainWindow::runGuarded(const std::function<void()>& command) {
    // Qt cannot unwind an exception through its signal and event code, so a command's failure
    // is shown here, inside the slot, in the same error box the application object shows.
    try {
        command();
    } catch (const std::exception& e) {
        showErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorBox(QString());
    }
}

void MainWindow::bindEvents() {
    // Every control reaches its command through runGuarded.
    const auto bind = [this](auto* control, auto signal, void (MainWindow::*command)()) {
        connect(control, signal, this, [this, command] { runGuarded(command); });
    };
    bind(connectButton_, &QPushButton::clicked, &MainWindow::connectOrDisconnect);
    bind(listAgainButton_, &QPushButton::clicked, &MainWindow::listDatabasesAgain);
    bind(newScriptButton_, &QPushButton::clicked, &MainWindow::newScript);
    bind(newScriptAction_, &QAction::triggered, &MainWindow::newScript);
    bind(openScriptButton_, &QPushButton::clicked, &MainWindow::openScript);
    bind(openScriptAction_, &QAction::triggered, &MainWindow::openScript);
    bind(saveScriptButton_, &QPushButton::clicked, &MainWindow::saveScript);
    bind(saveScriptAction_, &QAction::triggered, &MainWindow::saveScript);
    // Çıkış closes the window as its close box does.
    connect(exitAction_, &QAction::triggered, this, &QWidget::close);
    bind(databaseList_, &QListWidget::itemClicked, &MainWindow::makeCheckedCurrent);
    bind(checkAllAction_, &QAction::triggered, &MainWindow::checkAllDatabases);
    bind(checkNoneAction_, &QAction::triggered, &MainWindow::checkNoDatabase);
    bind(tableFilterEdit_, &QLineEdit::textChanged, &MainWindow::filterTables);
    // Any double click on the table list counts, on a row or not, as on the original grid.
    tableList_->viewport()->installEventFilter(
        new DoubleClickFilter(tableList_, [this] { runGuarded(&MainWindow::selectFromTable); }));
    bind(databaseRunButton_, &QPushButton::clicked, &MainWindow::runOverCheckedDatabases);
    bind(openQueryButton_, &QPushButton::clicked, &MainWindow::openQuery);
    bind(execSqlButton_, &QPushButton::clicked, &MainWindow::execSql);
    bind(openInCheckedAction_, &QAction::triggered, &MainWindow::openInCheckedDatabases);
    bind(exportWorkbookAction_, &QAction::triggered, &MainWindow::exportResultsAsWorkbook);
    bind(exportCsvAction_, &QAction::triggered, &MainWindow::exportResultsAsCsv);
    bind(eLedgerButton_, &QPushButton::clicked, &MainWindow::eLedgerSettings);
    bind(eInvoiceButton_, &QPushButton::clicked, &MainWindow::eInvoiceSettings);
    bind(voucherLinesButton_, &QPushButton::clicked, &MainWindow::voucherLines);
    for (const ReportControls& controls : reportControls_)
        connect(controls.button, &QPushButton::clicked, this, [this, report = controls.report] {
            runGuarded([this, report] { writeReport(*report); });
        });
}

QString MainWindow::statusText() const {
    return statusLabel_->text();
}

void MainWindow::setStatusText(const QString& text) {
    statusLabel_->setText(text);
}

void MainWindow::loadSettings() {
    const SavedBoxes boxes = settings::load();
    authenticationBox_->setCurrentText(boxes.authentication);
    serverEdit_->setText(boxes.server);
    loginEdit_->setText(boxes.user);
    passwordEdit_->setText(boxes.password);
    reportYearEdit_->setText(boxes.reportYear);
    authenticationBox_->lineEdit()->setCursorPosition(0);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        presetPattern();
}

void MainWindow::presetPattern() {
    databasePatternEdit_->setText(presetDatabasePattern(QDate::currentDate().year()));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A close that cannot save the report year is abandoned: the window stays open, and so is
    // it when the user keeps an open transaction.
    try {
        if (!settleTransactions()) {
            event->ignore();
            return;
        }
        saveReportYear();
    } catch (const std::exception& e) {
        event->ignore();
        showErrorBox(QString::fromUtf8(e.what()));
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

void MainWindow::saveReportYear() {
    settings::saveReportYear(reportYearEdit_->text());
}

void MainWindow::resetCursor() {
    cursor::setDefault();
}

// The commands below are bound here; their work comes with the database, workbench and report
// layers.
bool MainWindow::settleTransactions() {
    return settleOpenTransactions(
        connection_, [this](int count) { return TransactionPrompt::ask(this, count); });
}

void MainWindow::connectOrDisconnect() {
    if (connectButton_->text() != QStringLiteral("Bağlan")) {
        if (!settleTransactions())
            return;
        connection_.close();
        connectButton_->setText(QStringLiteral("Bağlan"));
        return;
    }
    if (!settleTransactions())
        return;
    cursor::setBusy();
    // A connection opened without this button is opened again with the new string.
    connection_.close();
    // Windows authentication signs in with the user's Kerberos ticket; the login and password
    // boxes keep their text and are not used.
    connection_.setConnectionString(
        authenticationBox_->currentText() == windowsAuthentication
            ? assembleIntegratedConnectionString(prefixEdit_->text(), serverEdit_->text())
            : assembleConnectionString(prefixEdit_->text(), loginEdit_->text(),
                                       passwordEdit_->text(), serverEdit_->text()));
    connection_.open();
    settings::saveConnection({authenticationBox_->currentText(), serverEdit_->text(),
                              loginEdit_->text(), passwordEdit_->text(), reportYearEdit_->text()});
    cursor::setBusy();
    // A second connect replaces the list: each database is listed, and so processed, once.
    databaseList_->clear();
    fillDatabaseList();
    cursor::setDefault();
    setStatusText(QString::number(databaseList_->count()));
    connectButton_->setText(QStringLiteral("Bağlandı"));
}

void MainWindow::listDatabasesAgain() {
    cursor::setBusy();
    databaseList_->clear();
    fillDatabaseList();
    cursor::setDefault();
    setStatusText(QString::number(databaseList_->count()));
}

void MainWindow::fillDatabaseList() {
    databaseListQuery_.setSql(
        databaseListStatement(databasePatternEdit_->text(), showMastersBox_->isChecked()));
    databaseListQuery_.open();
    for (databaseListQuery_.first(); !databaseListQuery_.eof(); databaseListQuery_.next()) {
        auto* item =
            new QListWidgetItem(databaseListQuery_.asText(QStringLiteral("name")), databaseList_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setSizeHint(QSize(0, 13));
    }
}

void MainWindow::showCurrentDatabase() {
    setStatusText(connection_.currentDatabase());
}
void MainWindow::newScript() {
    memo().clear();
    scriptEncoding_ = ScriptEncoding::Cp1254;
}

void MainWindow::openScript() {
    if (!openDialog_.execute(this))
        return;
    const Script script = readScript(openDialog_.fileName.toStdString());
    memo().replace(script.text);
    scriptEncoding_ = script.encoding;
}

void MainWindow::saveScript() {
    if (!openDialog_.fileName.isEmpty())
        saveDialog_.fileName = openDialog_.fileName;
    if (!saveDialog_.execute(this))
        return;
    writeScript(saveDialog_.fileName.toStdString(), memo().text(), scriptEncoding_);
}
void MainWindow::makeCheckedCurrent() {
    // The click highlighted the row clicked; the highlight goes to the database made current,
    // also when a USE fails on the way, so that it names what the status bar names.
    const auto highlight = qScopeGuard([this] { highlightStatusDatabase(); });
    for (int i = 0; i < databaseList_->count(); ++i) {
        if (databaseList_->item(i)->checkState() != Qt::Checked)
            continue;
        scriptQuery_.setSql(useStatement(databaseList_->item(i)->text()));
        scriptQuery_.execute();
        setStatusText(connection_.currentDatabase());
    }
    tableListQuery_.setSql(tableListStatement(tableFilterEdit_->text()));
    tableListQuery_.open();
}

void MainWindow::highlightStatusDatabase() {
    const QList<QListWidgetItem*> named =
        databaseList_->findItems(statusText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (named.isEmpty()) {
        databaseList_->setCurrentItem(nullptr);
        databaseList_->clearSelection();
        return;
    }
    databaseList_->setCurrentItem(named.front());
}

void MainWindow::checkAllDatabases() {
    for (int i = 0; i < databaseList_->count(); ++i)
        databaseList_->item(i)->setCheckState(Qt::Checked);
}

void MainWindow::checkNoDatabase() {
    for (int i = 0; i < databaseList_->count(); ++i)
        databaseList_->item(i)->setCheckState(Qt::Unchecked);
}

void MainWindow::filterTables() {
    tableListQuery_.setSql(tableListStatement(tableFilterEdit_->text()));
    tableListQuery_.open();
}

void MainWindow::selectFromTable() {
    memo().appendLine(selectAllLine(tableListQuery_.asText(QStringLiteral("name"))));
}

void MainWindow::runOverCheckedDatabases() {
    runOverDatabasesUnlessCancelled();
}

bool MainWindow::runOverDatabasesUnlessCancelled() {
    RunRecord record(checkedDatabases());
    WindowRunTarget target(*this, *runProgress_, record);
    // The account is shown however the run ends: after a failure it stands behind the error
    // box, and tells what became of every database.
    const auto showAccount = [&] {
        if (record.results().empty())
            return;
        runAccount_->showRecord(record);
        runAccount_->show();
        runAccount_->raise();
    };
    bool started = false;
    try {
        started = runOverDatabases(target, &record);
    } catch (const std::exception& e) {
        record.end(QString::fromUtf8(e.what()));
        showAccount();
        throw;
    }
    record.end();
    showAccount();
    return started;
}

QStringList MainWindow::checkedDatabases() const {
    QStringList names;
    for (int i = 0; i < databaseList_->count(); ++i)
        if (databaseList_->item(i)->checkState() == Qt::Checked)
            names << databaseList_->item(i)->text();
    return names;
}
void MainWindow::openQuery() {
    cursor::setBusy();
    const QString script = memo().text();
    scriptQuery_.setSql(script);
    if (const std::optional<std::vector<ScriptBatch>> batches = goBatches(script))
        openBatches(scriptQuery_, connection_, *batches);
    else
        scriptQuery_.open();
    cursor::setDefault();
    resultWindow_->showScriptRows();
    resultWindow_->show();
    resultWindow_->raise();
    resultWindow_->activateWindow();
}

void MainWindow::openInCheckedDatabases() {
    const QStringList databases = checkedDatabases();
    const auto table = std::make_shared<CollectedTable>();
    ResultCollector collector(*table, false);
    // Between databases the user may stop it; a statement running goes on to its end.
    QProgressDialog progress(QString(), QStringLiteral("İptal"), 0,
                             static_cast<int>(databases.size()), this);
    progress.setWindowTitle(QCoreApplication::applicationName());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    cursor::setBusy();
    const auto showCurrent = qScopeGuard([this] { setStatusText(connection_.currentDatabase()); });
    const std::optional<std::vector<DatabaseResult>> results = collectOverDatabases(
        scriptQuery_, databases, memo().text(), collector,
        [&](int done, int total, const QString& database) {
            progress.setLabelText(
                QStringLiteral("%1 / %2  %3").arg(done + 1).arg(total).arg(database));
            progress.setValue(done);
            return !progress.wasCanceled();
        });
    progress.reset();
    cursor::setDefault();
    if (!results)
        return;
    resultWindow_->showCollected(table);
    resultWindow_->show();
    resultWindow_->raise();
    resultWindow_->activateWindow();
    // Shown with the rows that were merged: the table asked for lacks these.
    if (const QString leftOut = notCollectedText(collector, *results); !leftOut.isEmpty())
        throw std::runtime_error(leftOut.toStdString());
}

void MainWindow::exportResultsAsWorkbook() {
    grid::exportGridAs(resultWindow_->shownRows(), grid::ExportKind::Workbook);
}

void MainWindow::exportResultsAsCsv() {
    grid::exportGridAs(resultWindow_->shownRows(), grid::ExportKind::Csv);
}

void MainWindow::execSql() {
    cursor::setBusy();
    const QString script = memo().text();
    scriptQuery_.setSql(script);
    if (const std::optional<std::vector<ScriptBatch>> batches = goBatches(script))
        executeBatches(scriptQuery_, connection_, *batches);
    else
        scriptQuery_.execute();
    setStatusText(connection_.currentDatabase());
    cursor::setDefault();
}
void MainWindow::eLedgerSettings() {
    memo().replaceWithLine(eLedgerSettingsStatement());
}

void MainWindow::eInvoiceSettings() {
    memo().replaceWithLine(eInvoiceSettingsStatement());
}

void MainWindow::voucherLines() {
    memo().replaceWithLine(voucherLinesStatement(reportYearEdit_->text()));
}
void MainWindow::writeReport(const AssetReportKind& report) {
    WindowReportTarget target(*this);
    runReportCommand(target, report, reportBoxChecked(report), reportYearEdit_->text());
}

bool MainWindow::reportBoxChecked(const AssetReportKind& report) const {
    for (const ReportControls& controls : reportControls_)
        if (controls.report == &report)
            return controls.box->isChecked();
    return false;
}

} // namespace kuz
