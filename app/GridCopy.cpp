/*
 * Turns a table view's selection into tab-separated text on the clipboard. copiedCells picks the
 * visible cells to copy, and copiedText orders their columns by on-screen position and reads each
 * value's edit text. addCopy attaches two actions to the view, plain and with titles, which both
 * go through copyToClipboard, and makes the view's actions its context menu.
 */
#include "GridCopy.h"

#include "ClipboardText.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace kuz::grid {
namespace {

// The visible cells selected, as (row, column); the current cell alone when they lie in one
// row or none.
std::set<std::pair<int, int>> copiedCells(const QTableView& grid) {
    std::set<std::pair<int, int>> cells;
    std::set<int> rows;
    if (const QItemSelectionModel* selection = grid.selectionModel())
        for (const QModelIndex& index : selection->selectedIndexes())
            if (!grid.isRowHidden(index.row()) && !grid.isColumnHidden(index.column())) {
                cells.insert({index.row(), index.column()});
                // Rows are counted only from visible cells, so a selection that spans one visible
                // row counts as a single row.
                rows.insert(index.row());
            }
    // Two or more rows copy the selection itself: selecting rows 3 and 5 copies every visible
    // selected cell of both. A selection inside row 3 copies only the current cell.
    if (rows.size() > 1)
        return cells;
    const QModelIndex current = grid.currentIndex();
    if (current.isValid())
        return {{current.row(), current.column()}};
    // With no current cell, the selected cells of a single row are returned; if nothing is
    // selected, the set is empty and copiedText gives an empty string.
    return cells;
}

void copyToClipboard(const QTableView& grid, bool withTitles) {
    QGuiApplication::clipboard()->setText(copiedText(grid, withTitles));
}

} // namespace

QString copiedText(const QTableView& grid, bool withTitles) {
    const QAbstractItemModel* model = grid.model();
    const std::set<std::pair<int, int>> cells = copiedCells(grid);
    if (!model || cells.empty())
        return {};
    std::set<int> rowSet;
    std::vector<int> columns;
    for (const auto& [row, column] : cells) {
        rowSet.insert(row);
        // Each column is kept once; the sort below fixes their order.
        if (std::ranges::find(columns, column) == columns.end())
            columns.push_back(column);
    }
    const QHeaderView* header = grid.horizontalHeader();
    // Visual indexes are distinct, so the order is fully determined: a column dragged to the front
    // comes first in the text.
    std::ranges::sort(columns, {}, [header](int c) { return header->visualIndex(c); });

    std::vector<QStringList> lines;
    if (withTitles) {
        QStringList titles;
        for (int column : columns)
            titles << model->headerData(column, Qt::Horizontal).toString();
        lines.push_back(titles);
    }
    for (int row : rowSet) {
        QStringList values;
        // The edit text is the whole value; the shown one may be cut.
        for (int column : columns)
            values << (cells.contains({row, column})
                           ? model->data(model->index(row, column), Qt::EditRole).toString()
                           : QString());
        lines.push_back(values);
    }
    return tabSeparatedLines(lines);
}

void addCopy(QTableView* grid) {
    auto* copy = new QAction(QStringLiteral("Kopyala"), grid);
    copy->setObjectName(QStringLiteral("CopyCells"));
    copy->setShortcut(QKeySequence::Copy);
    // Only while the grid itself has the focus: an open cell editor copies its own text.
    copy->setShortcutContext(Qt::WidgetShortcut);
    auto* withTitles = new QAction(QStringLiteral("Başlıklarla Kopyala"), grid);
    withTitles->setObjectName(QStringLiteral("CopyCellsWithTitles"));
    QObject::connect(copy, &QAction::triggered, grid, [grid] { copyToClipboard(*grid, false); });
    QObject::connect(withTitles, &QAction::triggered, grid,
                     [grid] { copyToClipboard(*grid, true); });
    grid->addAction(copy);
    grid->addAction(withTitles);
    // With ActionsContextMenu, the view's actions become its right-click menu.
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
}

} // namespace kuz::grid
