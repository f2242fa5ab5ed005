#include "ResultWindow.h"

#include "CollectedModel.h"
#include "CollectedTable.h"
#include "ErrorBox.h"
#include "FetchStatusBar.h"
#include "GridCopy.h"
#include "GridExport.h"
#include "GridStyle.h"
#include "Query.h"
#include "QueryModel.h"
#include "ResultEditor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace kuz {

namespace {

// The widest a column of the upper grid is made when it is fitted to its values: a long text
// stays readable in its cell without pushing every other column out of sight.
constexpr int maxUpperColumnWidth = 320;

// Opens a cell's editor only where the result editor allows it, and otherwise says why.
class ResultDelegate : public grid::CellDelegate {
public:
    ResultDelegate(ResultEditor& editor, std::function<void(const QString&)> refuse,
                   QObject* parent)
        : grid::CellDelegate(parent), editor_(editor), refuse_(std::move(refuse)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const auto* model = static_cast<const QueryModel*>(index.model());
        try {
            editor_.checkEditable(model->fieldOf(index.column()));
        } catch (const std::exception& e) {
            refuse_(QString::fromUtf8(e.what()));
            return nullptr;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

private:
    ResultEditor& editor_;
    std::function<void(const QString&)> refuse_;
};

} // namespace

const QStringList ResultWindow::lowerGridFields = {
    QStringLiteral("MUHHAREVRAKTAR"), QStringLiteral("MUHHARACIKLAMA"),
    QStringLiteral("MUHHARTUTAR"),    QStringLiteral("MUHHAREVRAKNO"),
    QStringLiteral("MUHHARBATIPI"),   QStringLiteral("MUHHARSIRANO")};

ResultWindow::ResultWindow(Query& scriptQuery, Connection& connection, QWidget* parent)
    : QWidget(parent, Qt::Window), editor_(std::make_unique<ResultEditor>(scriptQuery, connection)),
      confirm_([this](const QString& question) {
          return QMessageBox::question(this, QCoreApplication::applicationName(), question,
                                       QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
      }) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    resize(842, 500);

    const auto report = [this](const QString& message) { reportLater(message); };
    upperModel_ = new QueryModel(scriptQuery, {}, this);
    upperModel_->setObjectName(QStringLiteral("DataSource1"));
    upperModel_->setEditor(editor_.get(), report);
    lowerModel_ = new QueryModel(scriptQuery, lowerGridFields, this);
    lowerModel_->setEditor(editor_.get(), report);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* strip = new QWidget(this);
    strip->setFixedHeight(49);
    sortButton_ = new QPushButton(QStringLiteral("Sırala"), strip);
    sortButton_->setObjectName(QStringLiteral("Button1"));
    sortButton_->setGeometry(736, 24, 75, 25); // pressing it does nothing
    layout->addWidget(strip);

    upperGrid_ = new grid::HiddenBuiltTableView(this);
    upperGrid_->setObjectName(QStringLiteral("DBGrid1"));
    upperGrid_->setMinimumHeight(273);
    upperGrid_->setModel(upperModel_);
    grid::styleReadOnly(upperGrid_);
    upperGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(upperGrid_, 1);

    collectedModel_ = new CollectedModel(this);
    collectedGrid_ = new grid::HiddenBuiltTableView(this);
    collectedGrid_->setObjectName(QStringLiteral("CollectedGrid"));
    collectedGrid_->setMinimumHeight(273);
    collectedGrid_->setModel(collectedModel_);
    grid::styleReadOnly(collectedGrid_);
    collectedGrid_->setItemDelegate(new grid::CellDelegate(collectedGrid_));
    collectedGrid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid::addCopy(collectedGrid_);
    grid::addExport(collectedGrid_);
    collectedGrid_->hide();
    layout->addWidget(collectedGrid_, 1);
    connect(collectedModel_, &QAbstractItemModel::modelReset, this,
            [this] { grid::fitColumns(collectedGrid_, maxUpperColumnWidth); });

    lowerPanel_ = new QWidget(this);
    lowerPanel_->setObjectName(QStringLiteral("cxGrid1"));
    lowerPanel_->setFixedHeight(182);
    auto* lower = new QVBoxLayout(lowerPanel_);
    lower->setContentsMargins(0, 0, 0, 0);
    lower->setSpacing(0);
    lowerGrid_ = new grid::HiddenBuiltTableView(lowerPanel_);
    lowerGrid_->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    // The title row is replaced before the model is set: the replaced one would be tied to
    // the model and untied again for nothing.
    grid::styleTableView(lowerGrid_);
    lowerGrid_->setModel(lowerModel_);
    const int widths[] = {95, 163, 111, 131, 97, 98};
    for (int c = 0; c < 6; ++c)
        lowerGrid_->setColumnWidth(c, widths[c]);
    lower->addWidget(lowerGrid_, 1);
    lowerFooter_ = grid::addFooter(lowerPanel_);
    lower->addWidget(lowerFooter_);
    layout->addWidget(lowerPanel_);
    fetchStatus_ = new FetchStatusBar(scriptQuery, this);
    layout->addWidget(fetchStatus_);

    for (QTableView* grid : {upperGrid_, lowerGrid_}) {
        grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
        grid->setItemDelegate(new ResultDelegate(*editor_, report, grid));
        grid->installEventFilter(this);
        grid::addCopy(grid);
        grid::addExport(grid);
    }

    connect(upperGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                followCurrentRow(upperGrid_, lowerGrid_, current.row());
            });
    connect(lowerGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                followCurrentRow(lowerGrid_, upperGrid_, current.row());
            });
    connect(lowerModel_, &QAbstractItemModel::modelReset, this, &ResultWindow::fitRows);
    connect(upperModel_, &QAbstractItemModel::modelReset, this,
            [this] { grid::fitColumns(upperGrid_, maxUpperColumnWidth); });
    upperGrid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

ResultWindow::~ResultWindow() {
    // The editor goes before the window's children (the grids and their models): they must
    // not reach it while they are taken down.
    upperModel_->setEditor(nullptr, {});
    lowerModel_->setEditor(nullptr, {});
}

void ResultWindow::showCollected(std::shared_ptr<const CollectedTable> table) {
    collectedModel_->setTable(std::move(table));
    upperGrid_->hide();
    lowerPanel_->hide();
    collectedGrid_->show();
}

void ResultWindow::showScriptRows() {
    collectedModel_->setTable(std::make_shared<CollectedTable>()); // its rows are let go
    collectedGrid_->hide();
    upperGrid_->show();
    lowerPanel_->show();
}

const QTableView& ResultWindow::shownRows() const {
    return collectedGrid_->isHidden() ? *upperGrid_ : *collectedGrid_;
}

void ResultWindow::reportLater(const QString& message) {
    // Not from inside the view's own event handling: the box runs an event loop of its own.
    QTimer::singleShot(0, this, [message] { showErrorBox(message); });
}

bool ResultWindow::postPending() {
    if (!editor_->hasPending())
        return true;
    try {
        editor_->post();
        return true;
    } catch (const std::exception& e) {
        const int row = static_cast<int>(editor_->pendingRow());
        QTimer::singleShot(0, this, [this, row] { moveTo(row); });
        reportLater(QString::fromUtf8(e.what()));
        return false;
    }
}

void ResultWindow::moveTo(int row) {
    if (row < 0 || row >= upperModel_->rowCount())
        return;
    const int column = std::max(upperGrid_->currentIndex().column(), 0);
    upperGrid_->selectionModel()->setCurrentIndex(upperModel_->index(row, column),
                                                  QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
}

void ResultWindow::insertRow(QTableView* grid) {
    const int at = std::max(grid->currentIndex().row(), 0);
    try {
        editor_->insertRow(at);
    } catch (const std::exception& e) {
        reportLater(QString::fromUtf8(e.what()));
        return;
    }
    const int row = static_cast<int>(editor_->pendingRow());
    moveTo(row);
    grid->setCurrentIndex(grid->model()->index(row, std::max(grid->currentIndex().column(), 0)));
}

void ResultWindow::deleteRow(QTableView* grid) {
    const int row = grid->currentIndex().row();
    if (row < 0)
        return;
    try {
        editor_->checkRowsEditable(); // before asking, not after
        if (!confirm_(QStringLiteral("Delete record?")))
            return;
        editor_->deleteRow(row);
    } catch (const std::exception& e) {
        reportLater(QString::fromUtf8(e.what()));
    }
}

bool ResultWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* grid = qobject_cast<QTableView*>(watched);
    // Keys typed into an open cell editor go to the editor, not here.
    if (!grid || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
        insertRow(grid);
        return true;
    }
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
        deleteRow(grid);
        return true;
    }
    if (key->key() == Qt::Key_Escape && editor_->hasPending()) {
        editor_->cancel();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ResultWindow::closeEvent(QCloseEvent* event) {
    // Leaving the window leaves the row: what is pending is written, or the window stays.
    if (!postPending()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void ResultWindow::followCurrentRow(QTableView* from, QTableView* to, int row) {
    if (following_ || row < 0)
        return;
    if (editor_->hasPending() && editor_->pendingRow() != row && !postPending())
        return;
    following_ = true;
    auto* model = static_cast<QueryModel*>(from->model());
    model->query().setPosition(row);
    const int column = std::max(to->currentIndex().column(), 0);
    to->selectionModel()->setCurrentIndex(to->model()->index(row, column),
                                          QItemSelectionModel::ClearAndSelect |
                                              QItemSelectionModel::Rows);
    following_ = false;
}

void ResultWindow::fitRows() {
    grid::fitRows(lowerGrid_);
}

} // namespace kuz
