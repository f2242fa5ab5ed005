#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace kuz {

// The cells of a sheet and how it opens, as the report export writes them. Rows and columns
// count from 1. Every failure throws with the text the user reads.
class SheetCells {
public:
    virtual ~SheetCells() = default;

    virtual void writeText(int row, int column, const QString& text) = 0;
    virtual void writeInteger(int row, int column, std::int32_t value) = 0;
    virtual void writeNumber(int row, int column, double value) = 0;
    // A real date cell: the date's serial number with a date format; a date before 1900, which
    // has no serial number, as its ISO text.
    virtual void writeDate(int row, int column, const QDateTime& when) = 0;
    // How the sheet opens: a column's width in characters, the caption row kept in view, and
    // filter buttons on the caption row over the rows given.
    virtual void setColumnWidth(int column, double characters) = 0;
    virtual void freezeCaptionRow() = 0;
    virtual void addFilter(int lastRow, int lastColumn) = 0;
};

// A spreadsheet as the report export drives it, call by call in this order: a new workbook with
// its first sheet; cells; save under a name; close; quit.
class Spreadsheet : public SheetCells {
public:
    virtual void newWorkbook() = 0;
    // Writes the workbook to the file, replacing one that is there. Nothing is left at the
    // name, not even a half-written file, when it fails.
    virtual void saveAs(const std::filesystem::path& file) = 0;
    virtual void close() = 0;
    virtual void quit() = 0;
};

// A one-sheet workbook written straight to its file while its rows come, for reports too large
// to hold: each row goes out once a later row is begun, so the rows must come in order and a
// row's cells before the next row's. It is built under a temporary name beside the file and
// takes the file's name only at commit, so a failure leaves the file that was there untouched.
class StreamedWorkbook : public SheetCells {
public:
    // Writes the workbook and renames it over the file.
    virtual void commit() = 0;
};

std::unique_ptr<StreamedWorkbook> createStreamedWorkbook(const std::filesystem::path& file);

// The spreadsheet over libxlsxwriter, which writes .xlsx files itself.
std::unique_ptr<Spreadsheet> openSpreadsheet();

// A date as a spreadsheet serial number of the 1900 date system, the time of day as the
// fraction: 1 January 1900 is 1 and the system counts a 29 February 1900 that never was (60),
// so from 1 March 1900 (61) on it is the days since 30 December 1899. A date before 1900 has
// none.
std::optional<double> spreadsheetSerial(const QDateTime& when);

// A date-time as ISO text, "1899-12-31" or "1899-12-31T08:30:00" (with its milliseconds where
// it has some): how a workbook holds a date that has no serial number.
QString isoDateText(const QDateTime& when);

} // namespace kuz
