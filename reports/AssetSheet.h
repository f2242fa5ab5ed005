#pragma once

#include "AssetColumns.h"

#include <QString>
#include <filesystem>
#include <functional>
#include <vector>

namespace kuz {

class Query;
class SheetCells;

// Writes the columns' captions into row 1 and one row per record of the open report query from
// row 2, in the query's order; the query is left at its end. Each column takes the query's field
// of its name, as its kind of cell. Numbers go at full double precision from the exact decimals;
// a NULL text or date leaves its cell empty, a NULL number is 0.
void writeAssetSheet(SheetCells& sheet, Query& report, const std::vector<ReportColumn>& columns);

// The workbook's file: the folder, the database's name and the suffix ("_Ozet.xlsx" or
// "_Detay.xlsx"). The name never leaves the folder: characters a file name cannot hold become
// "_"; a name that still is no file name is refused.
std::filesystem::path workbookPath(const std::filesystem::path& folder, const QString& database,
                                   const QString& suffix);

// The whole export of an open report query: open the spreadsheet, write the sheet of the
// report's columns, take the file name (asked only now, after the writing), save, close, quit.
// Without columns, those of the fixed-asset reports.
void exportAssetWorkbook(Query& report, const std::function<std::filesystem::path()>& fileName,
                         const std::vector<ReportColumn>& columns = assetColumns());

// The export without a grid to fill (the use in a database run): runs the report query's statement
// and writes each row to the workbook at the file as the row is fetched, so that no more than a row
// is held whatever the report's size, then moves the workbook into place. The sheet is the one
// exportAssetWorkbook writes for the same rows; its column widths come from the first 1,000
// rows, as there. The query is left closed. A failure leaves no file at the name and the file
// that was there untouched.
void streamAssetWorkbook(Query& report, const std::filesystem::path& file,
                         const std::vector<ReportColumn>& columns = assetColumns());

} // namespace kuz
