#include "TableFile.h"

#include "AtomicFile.h"
#include "Spreadsheet.h"
#include "WorkbookRoom.h"

#include <QByteArray>
#include <algorithm>
#include <stdexcept>
#include <xlsxwriter.h>

using namespace Qt::StringLiterals;

namespace kuz {

namespace {

QString extension(const std::filesystem::path& file) {
    return QString::fromStdString(file.extension().string()).toLower();
}

std::runtime_error failure(const std::filesystem::path& file, const QString& why) {
    return std::runtime_error(QStringLiteral("Cannot write %1: %2")
                                  .arg(QString::fromStdString(file.string()), why)
                                  .toStdString());
}

class CsvFile : public TableFile {
public:
    explicit CsvFile(const std::filesystem::path& file)
        : file_(file, 0644, "Cannot write " + file.string()) {
        buffer_ = "\xEF\xBB\xBF";
    }

    void caption(const QStringList& names) override {
        QStringList fields;
        for (const QString& n : names)
            fields << csvField(n);
        append(fields);
    }

    void row(const std::vector<FieldValue>& values,
             const std::vector<ResultColumn>& columns) override {
        QStringList fields;
        for (size_t c = 0; c < values.size(); ++c)
            fields << csvField(text(values[c], columns[c]));
        append(fields);
    }

    void commit() override {
        flush();
        try {
            file_.commit();
        } catch (const FileError& e) {
            throw std::runtime_error(e.withReason());
        }
    }

private:
    static QString text(const FieldValue& v, const ResultColumn& column) {
        struct Visit {
            const ResultColumn& column;
            QString operator()(std::monostate) const { return {}; }
            QString operator()(std::int64_t i) const { return QString::number(i); }
            // The shortest text that reads back as the same double.
            QString operator()(double d) const {
                return QString::number(d, 'g', QLocale::FloatingPointShortest);
            }
            QString operator()(const Decimal& d) const { return d.toString(); }
            QString operator()(const DateTime& d) const { return serverDateTimeText(d, column); }
            QString operator()(const QString& s) const { return s; }
        };
        return std::visit(Visit{column}, v);
    }

    void append(const QStringList& fields) {
        buffer_ += fields.join(u',').toUtf8() + "\r\n";
        if (buffer_.size() >= 1 << 16)
            flush();
    }

    void flush() {
        try {
            file_.write(std::string_view(buffer_.constData(), static_cast<size_t>(buffer_.size())));
        } catch (const FileError& e) {
            throw std::runtime_error(e.withReason());
        }
        buffer_.clear();
    }

    AtomicFile file_;
    QByteArray buffer_;
};

struct WorkbookDeleter {
    void operator()(lxw_workbook* w) const { lxw_workbook_free(w); }
};

// A spreadsheet keeps 15 significant digits: a longer integer (a bigint key, an identity, a
// decimal(p,0) of more digits) would show rounded, so it goes in as its exact text.
constexpr std::int64_t exactInteger = 999'999'999'999'999;

bool fitsNumber(Int128 i) {
    return i <= exactInteger && i >= -exactInteger;
}

// A decimal that a spreadsheet would round: its digits, without the zeros after its last one,
// are more than 15 (a money amount of 19 digits, a decimal(38,10) of 38), or it is a longer
// integer. It goes in as its exact text, at its scale.
bool isLongDecimal(Decimal d) {
    for (; d.scale > 0 && d.scaled % 10 == 0; --d.scale)
        d.scaled /= 10;
    return !fitsNumber(d.scaled);
}

// How many characters a value takes on the sheet as a spreadsheet shows it: a number in the
// general format (about ten significant digits), a date-time in its format.
int shownLength(const FieldValue& v) {
    struct Visit {
        int operator()(std::monostate) const { return 0; }
        int operator()(std::int64_t i) const {
            return fitsNumber(i) ? number(static_cast<double>(i))
                                 : static_cast<int>(QByteArray::number(qint64(i)).size());
        }
        int operator()(double d) const { return number(d); }
        int operator()(const Decimal& d) const {
            return isLongDecimal(d) ? static_cast<int>(d.toString().size()) : number(d.toDouble());
        }
        int operator()(const DateTime& d) const { return d.ticksOfDay() == 0 ? 10 : 19; }
        int operator()(const QString& s) const { return static_cast<int>(s.size()); }
        static int number(double d) { return static_cast<int>(QString::number(d, 'g', 10).size()); }
    };
    return std::visit(Visit{}, v);
}

// libxlsxwriter in its constant-memory mode: each row goes to a temporary file of its own as
// soon as the next one starts, so a large table is not held. That file is unnamed and in the
// target's folder, so a collection too large for the temporary folder's file system still
// finds room where it is going. The workbook is written into the atomic file's temporary name
// and renamed over the target once closed.
class XlsxFile : public TableFile {
public:
    // Column widths fit the caption and the values of the first rows: the rows are written
    // out as they come, and a column keeps its kind of values.
    static constexpr lxw_row_t rowsMeasured = 1000;

    explicit XlsxFile(const std::filesystem::path& file)
        : target_(file), file_(file, 0644, "Cannot write " + file.string()) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        const std::filesystem::path folder = file.parent_path();
        const std::string tmpdir = folder.empty() ? std::string(".") : folder.string();
        options.tmpdir = const_cast<char*>(tmpdir.c_str());
        workbook_.reset(workbook_new_opt(file_.tempPath().c_str(), &options));
        if (!workbook_)
            throw failure(file, QStringLiteral("the workbook could not be created"));
        sheet_ = workbook_add_worksheet(workbook_.get(), nullptr);
        captionFormat_ = workbook_add_format(workbook_.get());
        dateFormat_ = workbook_add_format(workbook_.get());
        dateTimeFormat_ = workbook_add_format(workbook_.get());
        if (!sheet_ || !captionFormat_ || !dateFormat_ || !dateTimeFormat_)
            throw failure(file, QStringLiteral("the sheet could not be created"));
        format_set_bold(captionFormat_);
        format_set_num_format(dateFormat_, "dd.mm.yyyy");
        format_set_num_format(dateTimeFormat_, "dd.mm.yyyy hh:mm:ss");
    }

    void caption(const QStringList& names) override {
        columns_ = static_cast<lxw_col_t>(names.size());
        for (lxw_col_t c = 0; c < columns_; ++c) {
            check(worksheet_write_string(sheet_, 0, c, names[c].toUtf8().constData(),
                                         captionFormat_));
            widths_.push_back(static_cast<int>(names[c].size()) + filterButton);
        }
        worksheet_freeze_panes(sheet_, 1, 0);
    }

    void row(const std::vector<FieldValue>& values, const std::vector<ResultColumn>&) override {
        if (next_ >= LXW_ROW_MAX)
            throw failure(target_, QStringLiteral("more rows than a worksheet holds (%1); "
                                                  "collect into a .csv file instead")
                                       .arg(LXW_ROW_MAX - 1));
        for (size_t c = 0; c < values.size(); ++c)
            write(static_cast<lxw_col_t>(c), values[c]);
        if (next_ <= rowsMeasured)
            for (size_t c = 0; c < values.size() && c < widths_.size(); ++c)
                widths_[c] = std::max(widths_[c], shownLength(values[c]) + margin);
        ++next_;
    }

    void commit() override {
        if (columns_ > 0)
            check(worksheet_autofilter(sheet_, 0, 0, next_ - 1, columns_ - 1));
        for (lxw_col_t c = 0; c < columns_; ++c)
            check(worksheet_set_column(sheet_, c, c, std::min(widths_[c], widest), nullptr));
        const std::filesystem::path folder = target_.parent_path();
        if (const std::optional<std::string> obstacle = workbookCloseObstacle(sheet_, folder))
            throw failure(target_, QString::fromStdString(*obstacle));
        const lxw_error closed = workbook_close(workbook_.release());
        if (closed != LXW_NO_ERROR)
            throw failure(target_, QString::fromStdString(
                                       fullFolderReason(folder).value_or(lxw_strerror(closed))));
        try {
            file_.commit();
        } catch (const FileError& e) {
            throw std::runtime_error(e.withReason());
        }
    }

private:
    void write(lxw_col_t c, const FieldValue& v) {
        struct Visit {
            XlsxFile& f;
            lxw_col_t c;
            lxw_error operator()(std::monostate) const { return LXW_NO_ERROR; }
            lxw_error operator()(std::int64_t i) const {
                if (!fitsNumber(i))
                    return worksheet_write_string(
                        f.sheet_, f.next_, c, QByteArray::number(qint64(i)).constData(), nullptr);
                return worksheet_write_number(f.sheet_, f.next_, c, static_cast<double>(i),
                                              nullptr);
            }
            lxw_error operator()(double d) const {
                return worksheet_write_number(f.sheet_, f.next_, c, d, nullptr);
            }
            lxw_error operator()(const Decimal& d) const {
                if (isLongDecimal(d))
                    return worksheet_write_string(f.sheet_, f.next_, c,
                                                  d.toString().toLatin1().constData(), nullptr);
                return worksheet_write_number(f.sheet_, f.next_, c, d.toDouble(), nullptr);
            }
            // A spreadsheet keeps a time to the millisecond; a date before 1900, which it
            // cannot hold, goes in as its ISO text.
            lxw_error operator()(const DateTime& d) const {
                const std::optional<double> serial = spreadsheetSerial(d.toQDateTime());
                if (!serial)
                    return worksheet_write_string(f.sheet_, f.next_, c,
                                                  isoDateText(d.toQDateTime()).toUtf8().constData(),
                                                  nullptr);
                return worksheet_write_number(f.sheet_, f.next_, c, *serial,
                                              d.ticksOfDay() == 0 ? f.dateFormat_
                                                                  : f.dateTimeFormat_);
            }
            lxw_error operator()(const QString& s) const {
                return worksheet_write_string(f.sheet_, f.next_, c, s.toUtf8().constData(),
                                              nullptr);
            }
        };
        check(std::visit(Visit{*this, c}, v));
    }

    void check(lxw_error e) const {
        if (e != LXW_NO_ERROR)
            throw failure(target_, QString::fromUtf8(lxw_strerror(e)));
    }

    std::filesystem::path target_;
    AtomicFile file_;
    std::unique_ptr<lxw_workbook, WorkbookDeleter> workbook_;
    lxw_worksheet* sheet_ = nullptr; // these are owned by the workbook
    lxw_format* captionFormat_ = nullptr;
    lxw_format* dateFormat_ = nullptr;
    lxw_format* dateTimeFormat_ = nullptr;
    lxw_col_t columns_ = 0;
    lxw_row_t next_ = 1; // the caption is row 0
    // Characters of each column, with room for the filter button, within reason.
    static constexpr int filterButton = 3, margin = 2, widest = 60;
    std::vector<int> widths_;
};

} // namespace

QString csvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u'"';
}

bool isTableFileName(const std::filesystem::path& file) {
    const QString e = extension(file);
    return e == u".xlsx" || e == u".csv";
}

std::unique_ptr<TableFile> openTableFile(const std::filesystem::path& file) {
    const QString e = extension(file);
    if (e == u".xlsx")
        return std::make_unique<XlsxFile>(file);
    if (e == u".csv")
        return std::make_unique<CsvFile>(file);
    throw failure(file, QStringLiteral("the name must end in .xlsx or .csv"));
}

} // namespace kuz
