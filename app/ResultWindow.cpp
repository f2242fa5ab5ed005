#include "ResultWindow.h"

#include "ErrorBox.h"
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

const QStringList TForm2::lowerGridFields = {
    QStringLiteral("MUHHAREVRAKTAR"), QStringLiteral("MUHHARACIKLAMA"),
    QStringLiteral("MUHHARTUTAR"),    QStringLiteral("MUHHAREVRAKNO"),
    QStringLiteral("MUHHARBATIPI"),   QStringLiteral("MUHHARSIRANO")};

TForm2::TForm2(Query& ADOQuery1, Connection& connection, QWidget* parent)
    : QWidget(parent, Qt::Window), editor_(std::make_unique<ResultEditor>(ADOQuery1, connection)),
      confirm_([this](const QString& question) {
          return QMessageBox::question(this, QCoreApplication::applicationName(), question,
                                       QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
      }) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    resize(842, 500);

    const auto report = [this](const QString& message) { reportLater(message); };
    DataSource1 = new QueryModel(ADOQuery1, {}, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->setEditor(editor_.get(), report);
    lowerModel_ = new QueryModel(ADOQuery1, lowerGridFields, this);
    lowerModel_->setEditor(editor_.get(), report);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* strip = new QWidget(this);
    strip->setFixedHeight(49);
    Button1 = new QPushButton(QStringLiteral("Sırala"), strip);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(736, 24, 75, 25); // pressing it does nothing
    layout->addWidget(strip);

    DBGrid1 = new grid::HiddenBuiltTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setMinimumHeight(273);
    DBGrid1->setModel(DataSource1);
    grid::styleReadOnly(DBGrid1);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(DBGrid1, 1);

    cxGrid1 = new QWidget(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setFixedHeight(182);
    auto* lower = new QVBoxLayout(cxGrid1);
    lower->setContentsMargins(0, 0, 0, 0);
    lower->setSpacing(0);
    cxGrid1DBTableView1 = new grid::HiddenBuiltTableView(cxGrid1);
    cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    // The title row is replaced before the model is set: the replaced one would be tied to
    // the model and untied again for nothing.
    grid::styleTableView(cxGrid1DBTableView1);
    cxGrid1DBTableView1->setModel(lowerModel_);
    const int widths[] = {95, 163, 111, 131, 97, 98};
    for (int c = 0; c < 6; ++c)
        cxGrid1DBTableView1->setColumnWidth(c, widths[c]);
    lower->addWidget(cxGrid1DBTableView1, 1);
    cxGrid1Footer = grid::addFooter(cxGrid1);
    lower->addWidget(cxGrid1Footer);
    layout->addWidget(cxGrid1);

    for (QTableView* grid : {DBGrid1, cxGrid1DBTableView1}) {
        grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
        grid->setItemDelegate(new ResultDelegate(*editor_, report, grid));
        grid->installEventFilter(this);
    }

    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                followCurrentRow(DBGrid1, cxGrid1DBTableView1, current.row());
            });
    connect(cxGrid1DBTableView1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                followCurrentRow(cxGrid1DBTableView1, DBGrid1, current.row());
            });
    connect(lowerModel_, &QAbstractItemModel::modelReset, this, &TForm2::fitRows);
    connect(DataSource1, &QAbstractItemModel::modelReset, this,
            [this] { grid::fitColumns(DBGrid1, maxUpperColumnWidth); });
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

TForm2::~TForm2() {
    // The editor goes before the window's children (the grids and their models): they must
    // not reach it while they are taken down.
    DataSource1->setEditor(nullptr, {});
    lowerModel_->setEditor(nullptr, {});
}

void TForm2::reportLater(const QString& message) {
    // Not from inside the view's own event handling: the box runs an event loop of its own.
    QTimer::singleShot(0, this, [message] { showErrorBox(message); });
}

bool TForm2::postPending() {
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

void TForm2::moveTo(int row) {
    if (row < 0 || row >= DataSource1->rowCount())
        return;
    const int column = std::max(DBGrid1->currentIndex().column(), 0);
    DBGrid1->selectionModel()->setCurrentIndex(DataSource1->index(row, column),
                                               QItemSelectionModel::ClearAndSelect |
                                                   QItemSelectionModel::Rows);
}

void TForm2::insertRow(QTableView* grid) {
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

void TForm2::deleteRow(QTableView* grid) {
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

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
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

void TForm2::closeEvent(QCloseEvent* event) {
    // Leaving the window leaves the row: what is pending is written, or the window stays.
    if (!postPending()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm2::followCurrentRow(QTableView* from, QTableView* to, int row) {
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

void TForm2::fitRows() {
    grid::fitRows(cxGrid1DBTableView1);
}

} // namespace kuz
