#include "GridStyle.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>

namespace kuz::grid {

namespace {
constexpr int fittedRowLimit = 2000;
constexpr int screenfulOfRows = 60;
} // namespace

void CellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->displayAlignment & Qt::AlignRight)
        option->features &= ~QStyleOptionViewItem::WrapText;
}

void styleReadOnly(QTableView* grid) {
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setMinimumWidth(11);
    grid->verticalHeader()->setDefaultSectionSize(17);
    grid->setShowGrid(true);
}

void styleTableView(QTableView* grid) {
    styleReadOnly(grid);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setWordWrap(true);
    grid->setItemDelegate(new CellDelegate(grid));
    grid->horizontalHeader()->setDefaultAlignment(
        Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap));
}

QLabel* addFooter(QWidget* parent) {
    auto* footer = new QLabel(parent);
    footer->setObjectName(QStringLiteral("cxGrid1Footer"));
    footer->setFixedHeight(19);
    footer->setFrameShape(QFrame::StyledPanel);
    return footer;
}

void fitColumns(QTableView* grid, int maxWidth) {
    QHeaderView* header = grid->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A screenful: what the user sees first, and no cost that grows with the result.
    header->setResizeContentsPrecision(screenfulOfRows);
    grid->resizeColumnsToContents();
    for (int c = 0; c < header->count(); ++c)
        if (header->sectionSize(c) > maxWidth)
            header->resizeSection(c, maxWidth);
}

void fitRows(QTableView* grid) {
    if (grid->model() && grid->model()->rowCount() <= fittedRowLimit)
        grid->resizeRowsToContents();
}

} // namespace kuz::grid
