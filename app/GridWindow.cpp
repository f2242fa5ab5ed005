#include "GridWindow.h"

#include "AssetColumns.h"
#include "GridStyle.h"
#include "Query.h"
#include "QueryModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace kuz {
const std::vector<GridWindow::Column>& GridWindow::columns() {
    static const std::vector<Column> list = [] {
        std::vector<Column> grid;
        for (const ReportColumn* c : inGridOrder(assetColumns()))
            grid.push_back({c->field.name, c->grid.caption, c->grid.width, c->grid.hidden});
        return grid;
    }();
    return list;
}

GridWindow::GridWindow(Query& reportQuery, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Form3"));
    resize(1920, 699);

    QStringList fields, captions;
    for (const Column& c : columns()) {
        fields << c.field;
        captions << c.caption;
    }
    model_ = new QueryModel(reportQuery, fields, this);
    model_->setObjectName(QStringLiteral("DataSource1"));
    model_->setCaptions(captions);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    grid_ = new grid::HiddenBuiltTableView(this);
    grid_->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    // The title row is replaced before the model is set: the replaced one would be tied to
    // the model and untied again for nothing.
    grid::styleTableView(grid_);
    grid_->setModel(model_);
    QHeaderView* header = grid_->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &GridWindow::showColumnMenu);
    for (size_t c = 0; c < columns().size(); ++c) {
        const int section = static_cast<int>(c);
        if (columns()[c].width > 0)
            grid_->setColumnWidth(section, columns()[c].width);
        grid_->setColumnHidden(section, columns()[c].hidden);
    }
    layout->addWidget(grid_, 1);
    footer_ = grid::addFooter(this);
    layout->addWidget(footer_);
    connect(model_, &QAbstractItemModel::modelReset, this, &GridWindow::fitRows);
}

GridWindow::~GridWindow() = default;

std::unique_ptr<QMenu> GridWindow::columnMenu() {
    auto menu = std::make_unique<QMenu>(this);
    for (size_t c = 0; c < columns().size(); ++c) {
        const int section = static_cast<int>(c);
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
