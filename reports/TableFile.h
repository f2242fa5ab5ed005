#pragma once

#include "Query.h"

#include <QStringList>
#include <filesystem>
#include <memory>
#include <vector>

namespace kuz {

// A table written row by row to a file and moved into place only when complete, so that no row
// is held in memory and a failure leaves the file that was there untouched. Every failure
// throws std::runtime_error with the text the user reads.
class TableFile {
public:
    virtual ~TableFile() = default;
    // The caption row; once, before the rows.
    virtual void caption(const QStringList& names) = 0;
    // A row: a value of each column, written by the column's type as the server described it
    // (the rows of one table may come from databases that give a column different types).
    virtual void row(const std::vector<FieldValue>& values,
                     const std::vector<ResultColumn>& columns) = 0;
    // Finishes the file and renames it over the target.
    virtual void commit() = 0;
};

// By the file's extension (any letter case):
// .xlsx: typed cells as the report export writes them (numbers as numbers, dates as dates,
//        NULL as an empty cell; a bigint or a decimal of more than 15 significant digits,
//        which a spreadsheet would round, as its exact text; a date before 1900, which a
//        spreadsheet cannot hold, as its ISO text), the caption row frozen, with filter
//        buttons;
// .csv:  RFC 4180 (comma, CR LF, quotes where needed), UTF-8 with a byte-order mark so a
//        spreadsheet reads it as UTF-8; every value exact, dates and times in ISO 8601 as
//        SQL Server writes their type (a date "2026-12-13", a datetime
//        "2026-12-13 09:05:00.997", see serverDateTimeText), NULL empty.
// Throws std::runtime_error for another extension.
std::unique_ptr<TableFile> openTableFile(const std::filesystem::path& file);

// Whether openTableFile takes the file's extension.
bool isTableFileName(const std::filesystem::path& file);

// One field as a CSV line holds it: quoted, quotes doubled, when it holds a comma, a quote or a
// line break.
QString csvField(const QString& text);

} // namespace kuz
