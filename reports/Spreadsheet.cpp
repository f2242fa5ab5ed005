#include "Spreadsheet.h"

#include "AtomicFile.h"
#include "WorkbookRoom.h"

#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <xlsxwriter.h>

namespace kuz {

std::optional<double> spreadsheetSerial(const QDateTime& when) {
    const QDate date = when.date();
    if (date < QDate(1900, 1, 1))
        return std::nullopt;
    const QDate dayZero = date < QDate(1900, 3, 1) ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    return static_cast<double>(dayZero.daysTo(date)) +
           when.time().msecsSinceStartOfDay() / 86400000.0;
}

QString isoDateText(const QDateTime& when) {
    const QTime time = when.time();
    if (time.msecsSinceStartOfDay() == 0)
        return when.date().toString(Qt::ISODate);
    return when.date().toString(Qt::ISODate) + u'T' +
           time.toString(time.msec() == 0 ? Qt::ISODate : Qt::ISODateWithMs);
}

namespace {

struct WorkbookDeleter {
    // A workbook that was never closed is freed without writing anything.
    void operator()(lxw_workbook* w) const { lxw_workbook_free(w); }
};

// The cells of the workbook's one sheet, for both ways of writing it.
template <class Base> class XlsxCells : public Base {
public:
    void writeText(int row, int column, const QString& text) override {
        const QByteArray utf8 = text.toUtf8();
        check(worksheet_write_string(sheet_, cellRow(row), cellColumn(column), utf8.constData(),
                                     nullptr));
    }
    void writeInteger(int row, int column, std::int32_t value) override {
        check(worksheet_write_number(sheet_, cellRow(row), cellColumn(column), value, nullptr));
    }
    void writeNumber(int row, int column, double value) override {
        check(worksheet_write_number(sheet_, cellRow(row), cellColumn(column), value, nullptr));
    }
    void writeDate(int row, int column, const QDateTime& when) override {
        if (const std::optional<double> serial = spreadsheetSerial(when))
            check(worksheet_write_number(sheet_, cellRow(row), cellColumn(column), *serial,
                                         dateFormat_));
        else
            writeText(row, column, isoDateText(when));
    }

    void setColumnWidth(int column, double characters) override {
        check(worksheet_set_column(sheet_, cellColumn(column), cellColumn(column), characters,
                                   nullptr));
    }
    void freezeCaptionRow() override { worksheet_freeze_panes(sheet_, 1, 0); }
    void addFilter(int lastRow, int lastColumn) override {
        check(worksheet_autofilter(sheet_, 0, 0, cellRow(lastRow), cellColumn(lastColumn)));
    }

protected:
    // The workbook at the file with its sheet and date format.
    void create(const std::string& file, bool constantMemory, const std::string& tmpdir) {
        folder_ = tmpdir;
        lxw_workbook_options options{};
        options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
        options.tmpdir = const_cast<char*>(folder_.c_str());
        workbook_.reset(workbook_new_opt(file.c_str(), &options));
        if (!workbook_)
            throw std::runtime_error("Cannot create a workbook");
        sheet_ = workbook_add_worksheet(workbook_.get(), nullptr);
        dateFormat_ = workbook_add_format(workbook_.get());
        if (!sheet_ || !dateFormat_)
            throw std::runtime_error("Cannot create the workbook's sheet");
        format_set_num_format(dateFormat_, "dd.mm.yyyy");
    }
    // Writes the workbook's file, which is in the folder given to create().
    void closeWorkbook(const std::string& failure) {
        if (const std::optional<std::string> obstacle = workbookCloseObstacle(sheet_, folder_))
            throw std::runtime_error(failure + ": " + *obstacle);
        const lxw_error closed = workbook_close(workbook_.release());
        if (closed != LXW_NO_ERROR)
            throw std::runtime_error(failure + ": " +
                                     fullFolderReason(folder_).value_or(lxw_strerror(closed)));
    }

    std::unique_ptr<lxw_workbook, WorkbookDeleter> workbook_;

private:
    static lxw_row_t cellRow(int row) { return static_cast<lxw_row_t>(row - 1); }
    static lxw_col_t cellColumn(int column) { return static_cast<lxw_col_t>(column - 1); }
    static void check(lxw_error e) {
        if (e != LXW_NO_ERROR)
            throw std::runtime_error(std::string("Cannot write a workbook cell: ") +
                                     lxw_strerror(e));
    }

    std::string folder_;
    lxw_worksheet* sheet_ = nullptr;   // owned by the workbook
    lxw_format* dateFormat_ = nullptr; // owned by the workbook
};

// libxlsxwriter names its output file when the workbook is created, before the program knows
// where the workbook goes, and writes the file only when the workbook is closed. So the
// workbook is built in a private temporary folder and its finished bytes are then written to
// the target through a temporary file beside it, renamed into place.
class XlsxSpreadsheet : public XlsxCells<Spreadsheet> {
public:
    void newWorkbook() override {
        if (!folder_.isValid())
            throw std::runtime_error("Cannot create a temporary folder for the workbook");
        file_ = folder_.filePath(QStringLiteral("workbook.xlsx")).toStdString();
        // Constant memory stays off although the export writes rows in order: the report
        // query has already fetched every row into memory before the first cell is written,
        // so the mode would only shrink a second copy, while it would write each text inline
        // instead of once in the shared-string table (the sheets repeat their texts, so the
        // files grow) and would refuse a cell of a row already written, which this interface
        // otherwise allows.
        create(file_, false, folder_.path().toStdString());
    }

    void saveAs(const std::filesystem::path& target) override {
        const std::string failure = "Cannot save the workbook " + target.string();
        closeWorkbook(failure);
        std::ifstream in(file_, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            throw std::runtime_error(failure);
        try {
            writeFileAtomically(target, bytes, 0644, failure);
        } catch (const FileError& e) {
            throw std::runtime_error(e.withReason());
        }
    }

    void close() override { workbook_.reset(); }
    void quit() override { folder_.remove(); }

private:
    QTemporaryDir folder_;
    std::string file_;
};

// libxlsxwriter's constant-memory mode: a row's cells go to a temporary file (unnamed, in the
// workbook's folder, so no other file system has to hold a large sheet) as soon as a later row
// is begun; the column widths, frozen panes and filter are kept apart and may come last.
class XlsxStreamedWorkbook : public XlsxCells<StreamedWorkbook> {
public:
    explicit XlsxStreamedWorkbook(const std::filesystem::path& target)
        : target_(target), file_(openFile(target)) {
        const std::filesystem::path folder = target.parent_path();
        create(file_.tempPath().string(), true, folder.empty() ? "." : folder.string());
    }

    void commit() override {
        closeWorkbook(failure(target_));
        try {
            file_.commit();
        } catch (const FileError& e) {
            throw std::runtime_error(e.withReason());
        }
    }

private:
    static std::string failure(const std::filesystem::path& target) {
        return "Cannot save the workbook " + target.string();
    }
    static AtomicFile openFile(const std::filesystem::path& target) {
        try {
            return AtomicFile(target, 0644, failure(target));
        } catch (const FileError& e) {
            throw std::runtime_error(e.withReason());
        }
    }

    std::filesystem::path target_;
    AtomicFile file_;
};

} // namespace

std::unique_ptr<Spreadsheet> openSpreadsheet() {
    return std::make_unique<XlsxSpreadsheet>();
}

std::unique_ptr<StreamedWorkbook> createStreamedWorkbook(const std::filesystem::path& file) {
    return std::make_unique<XlsxStreamedWorkbook>(file);
}

} // namespace kuz
