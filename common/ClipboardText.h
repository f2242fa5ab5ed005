#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace kuz {

// Cells as a spreadsheet program reads them when they are pasted: one line per row, the cells
// of a row separated by tabs, no line break after the last row. A value holding a tab, a line
// break or a double quote is put in double quotes, its quotes doubled, so that it stays one
// cell.
QString tabSeparatedLines(const std::vector<QStringList>& rows);

} // namespace kuz
