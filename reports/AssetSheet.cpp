#include "AssetSheet.h"

#include "Query.h"
#include "Spreadsheet.h"

#include "DbError.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <stdexcept>
#include <variant>

using namespace Qt::StringLiterals;

namespace kuz {

namespace {

// A record's value for one sheet column, as the sheet takes it: NULL, or the text, integer,
// number or date of the column's kind.
using SheetValue = std::variant<std::monostate, QString, int, double, QDateTime>;

// How many characters a value takes on the sheet, as a spreadsheet shows it in the general
// format (about ten significant digits) or the date format ("dd.mm.yyyy").
int shownLength(const SheetValue& value) {
    struct Visit {
        int operator()(std::monostate) const { return 0; }
        int operator()(const QString& s) const { return static_cast<int>(s.size()); }
        int operator()(int i) const { return static_cast<int>(QString::number(i).size()); }
        int operator()(double d) const {
            return static_cast<int>(QString::number(d, 'g', 10).size());
        }
        int operator()(const QDateTime&) const { return 10; }
    };
    return std::visit(Visit{}, value);
}

// The width of a column in characters: its caption and its values, looked at in the first
// rows only (a report's columns keep their kind of values; the whole of a large report would
// cost as much as writing it), with room for the filter button, within reason.
class ColumnWidths {
public:
    static constexpr int rowsLookedAt = 1000;

    explicit ColumnWidths(const std::vector<ReportColumn>& columns) {
        for (const ReportColumn& c : columns)
            widths_.push_back(static_cast<int>(c.sheetCaption.size()) + filterButton);
    }
    void add(size_t column, int length) {
        widths_[column] = std::max(widths_[column], length + margin);
    }
    double of(size_t column) const { return std::min(widths_[column], widest); }

private:
    static constexpr int filterButton = 3, margin = 2, widest = 60;
    std::vector<int> widths_;
};

// The sheet as both exports write it: the captions in row 1, then one row per record in the
// order given; a NULL text or date leaves its cell empty, a NULL number is 0.
class AssetRows {
public:
    AssetRows(SheetCells& sheet, const std::vector<ReportColumn>& columns)
        : sheet_(sheet), columns_(columns), widths_(columns) {
        for (size_t c = 0; c < columns_.size(); ++c)
            sheet_.writeText(1, static_cast<int>(c) + 1, columns_[c].sheetCaption);
    }

    // One value per sheet column.
    void add(const std::vector<SheetValue>& values) {
        const bool measured = row_ - 2 < ColumnWidths::rowsLookedAt;
        for (size_t c = 0; c < columns_.size(); ++c) {
            const SheetValue& v = values[c];
            const int column = static_cast<int>(c) + 1;
            if (measured)
                widths_.add(c, shownLength(v));
            switch (columns_[c].cellKind) {
            case CellKind::Text:
                if (const QString* text = std::get_if<QString>(&v))
                    sheet_.writeText(row_, column, *text);
                break;
            case CellKind::Integer: {
                const int* i = std::get_if<int>(&v);
                sheet_.writeInteger(row_, column, i ? *i : 0);
                break;
            }
            case CellKind::Number: {
                const double* d = std::get_if<double>(&v);
                sheet_.writeNumber(row_, column, d ? *d : 0.0);
                break;
            }
            case CellKind::Date:
                if (const QDateTime* when = std::get_if<QDateTime>(&v))
                    sheet_.writeDate(row_, column, *when);
                break;
            }
        }
        ++row_;
    }

    // A report opens ready to read: every value seen whole, the captions in view, filters on.
    void finish() {
        const size_t count = columns_.size();
        for (size_t c = 0; c < count; ++c)
            sheet_.setColumnWidth(static_cast<int>(c) + 1, widths_.of(c));
        sheet_.freezeCaptionRow();
        sheet_.addFilter(row_ - 1, static_cast<int>(count));
    }

private:
    SheetCells& sheet_;
    const std::vector<ReportColumn>& columns_;
    ColumnWidths widths_;
    int row_ = 2;
};

SheetValue queryValue(CellKind kind, const Query& report, int field, qsizetype row) {
    if (report.isNull(field, row))
        return std::monostate{};
    switch (kind) {
    case CellKind::Text:
        return report.asText(field, row);
    case CellKind::Integer:
        return report.asInt(field, row);
    case CellKind::Number:
        return report.asDouble(field, row);
    case CellKind::Date:
        return report.asDateTime(field, row);
    }
    return std::monostate{};
}

// The rows of the report's result as they are fetched, converted as the query's declared
// fields would hold them (a declared decimal keeps its decimal places), so that the sheet is
// the one the query's own rows give.
class AssetStream : public RowReceiver {
public:
    AssetStream(const Query& report, SheetCells& sheet, const std::vector<ReportColumn>& columns)
        : report_(report), sheet_(sheet), columns_(columns) {}

    void columns(const std::vector<ResultColumn>& described) override {
        for (const ReportColumn& column : columns_) {
            const auto at = std::find_if(described.begin(), described.end(), [&](const auto& c) {
                return c.name.compare(column.field.name, Qt::CaseInsensitive) == 0;
            });
            if (at == described.end())
                fail(QStringLiteral("Field '%1' not found").arg(column.field.name));
            sources_.push_back(static_cast<size_t>(at - described.begin()));
            const auto& declared = report_.declaredFields();
            const auto field = std::find_if(declared.begin(), declared.end(), [&](auto& f) {
                return f.name.compare(column.field.name, Qt::CaseInsensitive) == 0;
            });
            scales_.push_back(field != declared.end() && field->kind == FieldKind::Decimal
                                  ? std::optional<int>(field->scale)
                                  : std::nullopt);
        }
        rows_.emplace(sheet_, columns_);
        values_.resize(sources_.size());
    }

    void row(const std::vector<FieldValue>& values) override {
        for (size_t c = 0; c < columns_.size(); ++c)
            values_[c] = convert(columns_[c], scales_[c], values[sources_[c]]);
        rows_->add(values_);
    }

    // Fails when the statement gave no result with columns.
    void finish() {
        if (!rows_)
            fail(QStringLiteral("CommandText does not return a result set"));
        rows_->finish();
    }

private:
    [[noreturn]] void fail(const QString& message) const {
        throw DbError((report_.name() + QStringLiteral(": ") + message).toStdString());
    }

    SheetValue convert(const ReportColumn& column, std::optional<int> scale,
                       const FieldValue& v) const {
        if (std::holds_alternative<std::monostate>(v))
            return std::monostate{};
        switch (column.cellKind) {
        case CellKind::Text:
            if (const QString* s = std::get_if<QString>(&v))
                return *s;
            break;
        case CellKind::Integer:
            return integer(column, v);
        case CellKind::Number:
            return number(column, scale, v);
        case CellKind::Date:
            if (const DateTime* d = std::get_if<DateTime>(&v))
                return d->toQDateTime();
            break;
        }
        fail(QStringLiteral("Field '%1' does not hold the sheet's kind of value")
                 .arg(column.field.name));
    }

    int integer(const ReportColumn& column, const FieldValue& v) const {
        std::int64_t i = 0;
        if (const std::int64_t* n = std::get_if<std::int64_t>(&v)) {
            i = *n;
        } else if (const QString* s = std::get_if<QString>(&v)) {
            bool ok = false;
            i = s->trimmed().toLongLong(&ok);
            if (!ok)
                fail(QStringLiteral("'%1' is not a valid integer value").arg(*s));
        } else if (const Decimal* d = std::get_if<Decimal>(&v)) {
            i = d->truncated();
        } else if (const double* r = std::get_if<double>(&v)) {
            i = static_cast<std::int64_t>(*r);
        } else {
            fail(QStringLiteral("Field '%1' is not an integer").arg(column.field.name));
        }
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            fail(QStringLiteral("The value of field '%1' does not fit an integer")
                     .arg(column.field.name));
        return static_cast<int>(i);
    }

    double number(const ReportColumn& column, std::optional<int> scale, const FieldValue& v) const {
        if (const Decimal* d = std::get_if<Decimal>(&v))
            return (scale ? d->rescaled(*scale) : *d).toDouble();
        if (const double* r = std::get_if<double>(&v)) {
            if (!scale)
                return *r;
            // A declared decimal holds a real column's value to its places.
            char text[400];
            const auto written =
                std::to_chars(text, text + sizeof text - 1, *r, std::chars_format::fixed, *scale);
            *written.ptr = '\0';
            Decimal kept{0, *scale};
            return parseScaled(text, *scale, kept.scaled) ? kept.toDouble() : *r;
        }
        if (const std::int64_t* i = std::get_if<std::int64_t>(&v))
            return static_cast<double>(*i);
        if (const QString* s = std::get_if<QString>(&v)) {
            bool ok = false;
            const double d = s->trimmed().toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("'%1' is not a valid floating point value").arg(*s));
            return d;
        }
        fail(QStringLiteral("Field '%1' is not a number").arg(column.field.name));
    }

    const Query& report_;
    SheetCells& sheet_;
    const std::vector<ReportColumn>& columns_;
    std::vector<size_t> sources_;
    std::vector<std::optional<int>> scales_;
    std::optional<AssetRows> rows_;
    std::vector<SheetValue> values_;
};

} // namespace

void writeAssetSheet(SheetCells& sheet, Query& report, const std::vector<ReportColumn>& columns) {
    report.first();
    // Each column's field is found once; a missing one fails before any record is written.
    std::vector<int> fields;
    for (const ReportColumn& column : columns)
        fields.push_back(report.fieldIndex(column.field.name));
    AssetRows rows(sheet, columns);
    std::vector<SheetValue> values(columns.size());
    for (; !report.eof(); report.next()) {
        for (size_t c = 0; c < columns.size(); ++c)
            values[c] = queryValue(columns[c].cellKind, report, fields[c], report.position());
        rows.add(values);
    }
    rows.finish();
}

std::filesystem::path workbookPath(const std::filesystem::path& folder, const QString& database,
                                   const QString& suffix) {
    // A database name is a name, never a path: "../x" or "/abs/x" must not leave the folder.
    // Folder separators, the characters Windows refuses in a file name (the workbooks are
    // often copied to Windows shares) and control characters become "_".
    QString name = database + suffix;
    for (QChar& c : name)
        if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c))
            c = u'_';
    const std::filesystem::path file = name.toStdString();
    if (name.isEmpty() || file != file.filename() || name == u"." || name == u"..")
        throw std::runtime_error(QStringLiteral("The database name \"%1\" cannot name a workbook")
                                     .arg(database)
                                     .toStdString());
    return folder / file;
}

void exportAssetWorkbook(Query& report, const std::function<std::filesystem::path()>& fileName,
                         const std::vector<ReportColumn>& columns) {
    const std::unique_ptr<Spreadsheet> spreadsheet = openSpreadsheet();
    spreadsheet->newWorkbook();
    writeAssetSheet(*spreadsheet, report, columns);
    spreadsheet->saveAs(fileName());
    spreadsheet->close();
    spreadsheet->quit();
}

void streamAssetWorkbook(Query& report, const std::filesystem::path& file,
                         const std::vector<ReportColumn>& columns) {
    const std::unique_ptr<StreamedWorkbook> workbook = createStreamedWorkbook(file);
    AssetStream stream(report, *workbook, columns);
    report.execute(stream);
    stream.finish();
    workbook->commit();
}

} // namespace kuz
