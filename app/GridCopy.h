#pragma once

#include <QString>

class QTableView;

namespace kuz::grid {

// Copying from a grid: Ctrl+C and the context menu's "Kopyala" put the copied cells on the
// clipboard as tab-separated lines, "Başlıklarla Kopyala" with the column titles first. Each
// value goes whole: a long text that its cell shows cut goes as the query holds it.
void addCopy(QTableView* grid);

// What is copied: the current cell, or, when the selection spans several rows, the selected
// cells of those rows (whole rows in the program's grids, which select rows). Hidden columns are
// left out; the columns come in the order they are shown.
QString copiedText(const QTableView& grid, bool withTitles);

} // namespace kuz::grid
