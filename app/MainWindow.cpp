#include "MainWindow.h"

#include "AssetStatements.h"
#include "BatchRun.h"
#include "BusyCursor.h"
#include "DatabaseList.h"
#include "ErrorBox.h"
#include "GridStyle.h"
#include "GridWindow.h"
#include "PreparedStatements.h"
#include "QueryModel.h"
#include "ReportCommand.h"
#include "ResultWindow.h"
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
#include <QPushButton>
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
TAxFirm1::TAxFirm1(QWidget* parent) : QMainWindow(parent) {
    buildControls();
    bindEvents();

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &TAxFirm1::Timer1Timer);
    Timer1.start();

    // Until the first connect the connection holds a fixed address on this machine.
    ADOConnection1.setConnectionString(
        QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;"
                       "Data Source=127.0.0.1;"));
    ADOConnection1.setConnectionTimeout(1);
    ADOConnection1.setAfterConnect([this] { ADOConnection1AfterConnect(); });
    ADOQuery2.setFields(databaseListFields());

    Form2 = std::make_unique<TForm2>(ADOQuery1, ADOConnection1);
    DataSource3 = std::make_unique<QueryModel>(ADOQuery3);
    DataSource3->setObjectName(QStringLiteral("DataSource3"));
    DBGrid2->setModel(DataSource3.get());
    DBGrid2->setItemDelegate(new grid::CellDelegate(DBGrid2));
    connect(DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { ADOQuery3.setPosition(current.row()); });
    ADOQuery11.setFields(assetReportFields());
    Form3 = std::make_unique<TForm3>(ADOQuery11);

    loadSettings();
}

TAxFirm1::~TAxFirm1() = default;

void TAxFirm1::runGuarded(void (TAxFirm1::*command)()) {
    // Qt cannot unwind an exception through its signal and event code, so a command's failure
    // is shown here, inside the slot, in the same error box the application object shows.
    try {
        (this->*command)();
    } catch (const std::exception& e) {
        showErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorBox(QString());
    }
}

void TAxFirm1::bindEvents() {
    // Every control reaches its command through runGuarded.
    const auto bind = [this](auto* control, auto signal, void (TAxFirm1::*command)()) {
        connect(control, signal, this, [this, command] { runGuarded(command); });
    };
    bind(Button5, &QPushButton::clicked, &TAxFirm1::Button5Click);
    bind(Button2, &QPushButton::clicked, &TAxFirm1::DEMBut1Click);
    bind(Button8, &QPushButton::clicked, &TAxFirm1::YeniClick);
    bind(Yeni1, &QAction::triggered, &TAxFirm1::YeniClick);
    bind(Button6, &QPushButton::clicked, &TAxFirm1::AcClick);
    bind(A1, &QAction::triggered, &TAxFirm1::AcClick);
    bind(Button7, &QPushButton::clicked, &TAxFirm1::KaydetClick);
    bind(Kaydet1, &QAction::triggered, &TAxFirm1::KaydetClick);
    // Çıkış closes the window as its close box does.
    connect(k1, &QAction::triggered, this, &QWidget::close);
    bind(CheckListBox1, &QListWidget::itemClicked, &TAxFirm1::CheckListBox1Click);
    bind(Edit9, &QLineEdit::textChanged, &TAxFirm1::Edit9Change);
    // Any double click on the table list counts, on a row or not, as on the original grid.
    DBGrid2->viewport()->installEventFilter(
        new DoubleClickFilter(DBGrid2, [this] { runGuarded(&TAxFirm1::DBGrid2DblClick); }));
    bind(BitBtn1, &QPushButton::clicked, &TAxFirm1::BitBtn1Click);
    bind(Button4, &QPushButton::clicked, &TAxFirm1::Button4Click);
    bind(Button3, &QPushButton::clicked, &TAxFirm1::Button3Click);
    bind(EFatSif, &QPushButton::clicked, &TAxFirm1::EdefterSiff);
    bind(Button223, &QPushButton::clicked, &TAxFirm1::efatsifre);
    bind(BitBtn2, &QPushButton::clicked, &TAxFirm1::BitBtn2Click);
    bind(Button1, &QPushButton::clicked, &TAxFirm1::DEMDetayli);
    bind(Button9, &QPushButton::clicked, &TAxFirm1::DEMOzet);
}

QString TAxFirm1::statusText() const {
    return statusLabel_->text();
}

void TAxFirm1::setStatusText(const QString& text) {
    statusLabel_->setText(text);
}

void TAxFirm1::loadSettings() {
    const SavedBoxes boxes = settings::load();
    ComboBox1->setCurrentText(boxes.authentication);
    Edit1->setText(boxes.server);
    Edit2->setText(boxes.user);
    Edit3->setText(boxes.password);
    Edit10->setText(boxes.reportYear);
    ComboBox1->lineEdit()->setCursorPosition(0);
}

void TAxFirm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TAxFirm1::FormShow() {
    Edit8->setText(presetDatabasePattern(QDate::currentDate().year()));
}

void TAxFirm1::closeEvent(QCloseEvent* event) {
    // A close that cannot save the report year is abandoned: the window stays open, and so is
    // it when the user keeps an open transaction.
    try {
        if (!settleTransactions()) {
            event->ignore();
            return;
        }
        FormClose();
    } catch (const std::exception& e) {
        event->ignore();
        showErrorBox(QString::fromUtf8(e.what()));
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

void TAxFirm1::FormClose() {
    settings::saveReportYear(Edit10->text());
}

void TAxFirm1::Timer1Timer() {
    cursor::setDefault();
}

// The commands below are bound here; their work comes with the database, workbench and report
// layers.
bool TAxFirm1::settleTransactions() {
    return settleOpenTransactions(
        ADOConnection1, [this](int count) { return TransactionPrompt::ask(this, count); });
}

void TAxFirm1::Button5Click() {
    if (Button5->text() != QStringLiteral("Bağlan")) {
        if (!settleTransactions())
            return;
        ADOConnection1.close();
        Button5->setText(QStringLiteral("Bağlan"));
        return;
    }
    if (!settleTransactions())
        return;
    cursor::setBusy();
    // A connection opened without this button is opened again with the new string.
    ADOConnection1.close();
    ADOConnection1.setConnectionString(
        assembleConnectionString(Edit4->text(), Edit2->text(), Edit3->text(), Edit1->text()));
    ADOConnection1.open();
    settings::saveConnection(
        {ComboBox1->currentText(), Edit1->text(), Edit2->text(), Edit3->text(), Edit10->text()});
    cursor::setBusy();
    // A second connect replaces the list: each database is listed, and so processed, once.
    CheckListBox1->clear();
    fillDatabaseList();
    cursor::setDefault();
    setStatusText(QString::number(CheckListBox1->count()));
    Button5->setText(QStringLiteral("Bağlandı"));
}

void TAxFirm1::DEMBut1Click() {
    cursor::setBusy();
    CheckListBox1->clear();
    fillDatabaseList();
    cursor::setDefault();
    setStatusText(QString::number(CheckListBox1->count()));
}

void TAxFirm1::fillDatabaseList() {
    ADOQuery2.setSql(databaseListStatement(Edit8->text(), CheckBox1->isChecked()));
    ADOQuery2.open();
    for (ADOQuery2.first(); !ADOQuery2.eof(); ADOQuery2.next()) {
        auto* item = new QListWidgetItem(ADOQuery2.asText(QStringLiteral("name")), CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setSizeHint(QSize(0, 13));
    }
}

void TAxFirm1::ADOConnection1AfterConnect() {
    setStatusText(ADOConnection1.currentDatabase());
}
void TAxFirm1::YeniClick() {
    memo().clear();
    scriptEncoding = ScriptEncoding::Cp1254;
}

void TAxFirm1::AcClick() {
    if (!OpenDialog1.execute(this))
        return;
    const Script script = readScript(OpenDialog1.fileName.toStdString());
    memo().replace(script.text);
    scriptEncoding = script.encoding;
}

void TAxFirm1::KaydetClick() {
    if (!OpenDialog1.fileName.isEmpty())
        SaveDialog1.fileName = OpenDialog1.fileName;
    if (!SaveDialog1.execute(this))
        return;
    writeScript(SaveDialog1.fileName.toStdString(), memo().text(), scriptEncoding);
}
void TAxFirm1::CheckListBox1Click() {
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        if (CheckListBox1->item(i)->checkState() != Qt::Checked)
            continue;
        ADOQuery1.setSql(useStatement(CheckListBox1->item(i)->text()));
        ADOQuery1.execute();
        setStatusText(ADOConnection1.currentDatabase());
    }
    ADOQuery3.setSql(tableListStatement(Edit9->text()));
    ADOQuery3.open();
}

void TAxFirm1::Edit9Change() {
    ADOQuery3.setSql(tableListStatement(Edit9->text()));
    ADOQuery3.open();
}

void TAxFirm1::DBGrid2DblClick() {
    memo().appendLine(selectAllLine(ADOQuery3.asText(QStringLiteral("name"))));
}

void TAxFirm1::BitBtn1Click() {
    runBatchOverChecked();
}

bool TAxFirm1::runBatchOverChecked() {
    WindowBatchTarget target(*this, *batchProgress_);
    return runBatch(target);
}
void TAxFirm1::Button4Click() {
    cursor::setBusy();
    ADOQuery1.setSql(memo().text());
    ADOQuery1.open();
    cursor::setDefault();
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}

void TAxFirm1::Button3Click() {
    cursor::setBusy();
    ADOQuery1.setSql(memo().text());
    ADOQuery1.execute();
    setStatusText(ADOConnection1.currentDatabase());
    cursor::setDefault();
}
void TAxFirm1::EdefterSiff() {
    memo().replaceWithLine(eLedgerSettingsStatement());
}

void TAxFirm1::efatsifre() {
    memo().replaceWithLine(eInvoiceSettingsStatement());
}

void TAxFirm1::BitBtn2Click() {
    memo().replaceWithLine(voucherLinesStatement(Edit10->text()));
}
void TAxFirm1::DEMDetayli() {
    WindowReportTarget target(*this);
    runReportCommand(target, AssetReport::Detail, CheckBox2->isChecked(), Edit10->text());
}

void TAxFirm1::DEMOzet() {
    WindowReportTarget target(*this);
    runReportCommand(target, AssetReport::Summary, CheckBox3->isChecked(), Edit10->text());
}

} // namespace kuz
