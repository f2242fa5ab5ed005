#include "GridWindow.h"

#include "AssetColumns.h"
#include "GridCopy.h"
#include "GridExport.h"
#include "GridStyle.h"
#include "Query.h"
#include "QueryModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>
#include <utility>

namespace kuz {
namespace {

// The columns' fields and captions, in the grid's order.
std::pair<QStringList, QStringList> fieldsAndCaptions(const std::vector<ReportColumn>& columns) {
    QStringList fields, captions;
    for (const ReportColumn* c : inGridOrder(columns)) {
        fields << c->field.name;
        captions << c->grid.caption;
    }
    return {fields, captions};
}

} // namespace

GridWindow::GridWindow(Query& reportQuery, const std::vector<ReportColumn>& columns,
                       QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Form3"));
    resize(1920, 699);

    auto [fields, captions] = fieldsAndCaptions(columns);
    model_ = new QueryModel(reportQuery, std::move(fields), this);
    model_->setObjectName(QStringLiteral("DataSource1"));
    model_->setCaptions(std::move(captions));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    grid_ = new grid::HiddenBuiltTableView(this);
    grid_->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    // The title row is replaced before the model is set: the replaced one would be tied to
    // the model and untied again for nothing.
    grid::styleTableView(grid_);
    grid_->setModel(model_);
    grid::addCopy(grid_);
    grid::addExport(grid_);
    QHeaderView* header = grid_->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &GridWindow::showColumnMenu);
    columns_ = &columns;
    shapeColumns();
    layout->addWidget(grid_, 1);
    footer_ = grid::addFooter(this);
    layout->addWidget(footer_);
    connect(model_, &QAbstractItemModel::modelReset, this, &GridWindow::fitRows);
}

GridWindow::~GridWindow() = default;

void GridWindow::showColumns(const std::vector<ReportColumn>& columns) {
    if (&columns == columns_)
        return;
    columns_ = &columns;
    auto [fields, captions] = fieldsAndCaptions(columns);
    model_->setFixedColumns(std::move(fields), std::move(captions));
    shapeColumns();
}

void GridWindow::shapeColumns() {
    // The title row keeps its sections' widths and hidden marks when the model is rebuilt, so
    // every section is given both, also the default width.
    const std::vector<const ReportColumn*> ordered = inGridOrder(*columns_);
    const int defaultWidth = grid_->horizontalHeader()->defaultSectionSize();
    for (size_t c = 0; c < ordered.size(); ++c) {
        const int section = static_cast<int>(c);
        const GridColumn& column = ordered[c]->grid;
        grid_->setColumnWidth(section, column.width > 0 ? column.width : defaultWidth);
        grid_->setColumnHidden(section, column.hidden);
    }
}

std::unique_ptr<QMenu> GridWindow::columnMenu() {
    auto menu = std::make_unique<QMenu>(this);
    for (int section = 0; section < model_->columnCount(); ++section) {
        QAction* action = menu->addAction(
            model_->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString());
        action->setCheckable(true);
        action->setChecked(!grid_->isColumnHidden(section));
        connect(action, &QAction::toggled, this,
                [this, section](bool shown) { grid_->setColumnHidden(section, !shown); });
    }
    return menu;
}

void GridWindow::showColumnMenu(const QPoint& at) {
    columnMenu()->exec(grid_->horizontalHeader()->mapToGlobal(at));
}

void GridWindow::fitRows() {
    grid::fitRows(grid_);
}

} // namespace kuz
