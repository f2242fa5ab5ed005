#pragma once

#include <QString>
#include <filesystem>

class QTableView;

namespace kuz::grid {

// The kinds of file a grid is exported to, by their extension.
enum class ExportKind { Workbook, Csv };

// Exporting a grid: the context menu's "Excel'e Aktar..." and "CSV'ye Aktar..." ask for a file
// and write the grid to it (see exportGrid); a failure is shown in the error box.
void addExport(QTableView* grid);

// Asks for a file of the kind (a name typed without an extension gets the kind's) and writes the
// grid to it; false when the user cancelled. Throws with the message the user reads.
bool exportGridAs(const QTableView& grid, ExportKind kind);

// Writes the grid's rows to the file with the table writers kuzbatch writes its files with, by
// the file's extension (.xlsx: typed cells, the title row frozen with filter buttons, widths to
// the values; .csv: every value exact): the columns shown in the order shown, under their titles,
// and every row, each value whole and in its own type, not as its cell shows it. The file is
// moved into place once complete.
void exportGrid(const QTableView& grid, const std::filesystem::path& file);

} // namespace kuz::grid
