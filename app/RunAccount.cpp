#include "RunAccount.h"

#include "ErrorBox.h"
#include "GridExport.h"
#include "GridStyle.h"
#include "RunAccountModel.h"
#include "RunRecord.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kuz {

namespace {

// The widest the message column starts; a longer message is read in its tooltip or copied.
constexpr int maxColumnWidth = 480;

} // namespace

RunAccount::RunAccount(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("RunAccount"));
    setWindowTitle(QStringLiteral("Batch run"));
    resize(720, 280);

    model_ = new RunAccountModel(this);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("RunAccountSummary"));
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("RunAccountGrid"));
    grid::styleReadOnly(grid_);
    grid_->setModel(model_);
    grid_->setItemDelegate(new grid::CellDelegate(grid_));
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setWordWrap(false);
    grid::addExport(grid_);

    copy_ = new QPushButton(QStringLiteral("Copy"), this);
    copy_->setObjectName(QStringLiteral("RunAccountCopy"));
    save_ = new QPushButton(QStringLiteral("Save as CSV..."), this);
    save_->setObjectName(QStringLiteral("RunAccountSave"));
    connect(copy_, &QPushButton::clicked, this, &RunAccount::copyToClipboard);
    connect(save_, &QPushButton::clicked, this, &RunAccount::saveAsCsv);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(summary_, 1);
    buttons->addWidget(copy_);
    buttons->addWidget(save_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(grid_, 1);
}

RunAccount::~RunAccount() = default;

void RunAccount::showRecord(const RunRecord& record) {
    model_->setResults(record.results());
    summary_->setText(accountSummary(record.results(), record.seconds()));
    grid::fitColumns(grid_, maxColumnWidth);
}

void RunAccount::copyToClipboard() {
    QApplication::clipboard()->setText(accountTable(model_->results()));
}

void RunAccount::saveAsCsv() {
    // A slot: the failure is shown here, as the main window's commands show theirs.
    try {
        if (!saveDialog_.execute(this))
            return;
        saveAccount(model_->results(), saveDialog_.fileName.toStdString());
    } catch (const std::exception& e) {
        showErrorBox(QString::fromUtf8(e.what()));
    }
}

} // namespace kuz
