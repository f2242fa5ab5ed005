// The values a workbook, a CSV file and the grid get, read back with readers the project did not
// write (openpyxl, Python's csv module) and compared with what pytds reads from the server.
#include "AssetColumns.h"
#include "AssetSheet.h"
#include "Connection.h"
#include "Query.h"
#include "QueryModel.h"
#include "Spreadsheet.h"
#include "TableFile.h"
#include "support/RunProgram.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <climits>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sql.h>
#include <sqlext.h>
#include <sstream>

using namespace Qt::StringLiterals;
using namespace kuz;
using namespace kuz::test;

namespace {

// A date-time from its ISO text ("1900-01-01T12:00:00.250"), read when the test runs: the
// cases are made before the library's own statics are.
DateTime at(const char* text) {
    const std::optional<DateTime> when = parseDateTime(QString::fromLatin1(text));
    EXPECT_TRUE(when) << text;
    return when.value_or(DateTime{});
}

struct DateCase {
    const char* name;
    const char* when;
    std::optional<double> serial;
    std::string cell; // as openpyxl reads it back: its kind and value
};

const DateCase dateCases[] = {
    {"TheZeroDateIsSerialOne", "1900-01-01T00:00:00", 1, "date\t1900-01-01T00:00:00"},
    {"NoonOfTheZeroDate", "1900-01-01T12:00:00", 1.5, "date\t1900-01-01T12:00:00"},
    {"TheLastDayBeforeTheFictitiousLeapDay", "1900-02-28T23:59:59", 59 + 86399.0 / 86400,
     "date\t1900-02-28T23:59:59"},
    {"TheFirstDayAfterIt", "1900-03-01T00:00:00", 61, "date\t1900-03-01T00:00:00"},
    {"AnOrdinaryDateWithMilliseconds", "2026-03-04T10:30:15.250", 46085 + (37815.25 / 86400),
     "date\t2026-03-04T10:30:15.250000"},
    {"TheLastDayThereIs", "9999-12-31T00:00:00", 2958465, "date\t9999-12-31T00:00:00"},
    {"TheDayBefore1900HasNoSerial", "1899-12-31T00:00:00", std::nullopt, "text\t1899-12-31"},
    {"ADateTimeBefore1900", "1753-01-01T08:30:00", std::nullopt, "text\t1753-01-01T08:30:00"},
    {"TheFirstDayThereIs", "0001-01-01T00:00:00.007", std::nullopt,
     "text\t0001-01-01T00:00:00.007"},
};

class SpreadsheetDate : public testing::TestWithParam<DateCase> {};

TEST_P(SpreadsheetDate, HasThe1900SystemsSerialOrNone) {
    const DateCase& c = GetParam();
    const std::optional<double> serial = spreadsheetSerial(at(c.when).toQDateTime());
    ASSERT_EQ(serial.has_value(), c.serial.has_value());
    if (serial) {
        EXPECT_DOUBLE_EQ(*serial, *c.serial);
    }
}

INSTANTIATE_TEST_SUITE_P(Dates, SpreadsheetDate, testing::ValuesIn(dateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both writers (the collected table and the report's sheet) put each date in one row.
TEST(WorkbookDates, ReadBackAsTheSameDayOrAsIsoText) {
    TempFolder folder;
    const ResultColumn whenColumn{u"WHEN"_s, FieldKind::DateTime, SQL_TYPE_TIMESTAMP, 7};
    auto table = openTableFile(folder / "dates.xlsx");
    table->caption({QStringLiteral("WHEN")});
    auto report = createStreamedWorkbook(folder / "report.xlsx");
    int row = 1;
    for (const DateCase& c : dateCases) {
        table->row({at(c.when)}, {whenColumn});
        report->writeDate(row++, 1, at(c.when).toQDateTime());
    }
    table->commit();
    report->commit();

    const auto collected = sheetCells(folder / "dates.xlsx");
    const auto reported = sheetCells(folder / "report.xlsx");
    row = 1;
    for (const DateCase& c : dateCases) {
        ++row;
        EXPECT_EQ(collected.at(std::to_string(row) + ",1"), c.cell) << c.name;
        EXPECT_EQ(reported.at(std::to_string(row - 1) + ",1"), c.cell) << c.name;
    }
}

// Integers and decimals as a collected workbook holds them: up to 15 significant digits a
// number, beyond that (which a spreadsheet would round) the exact text, whether the column is a
// bigint or a decimal; a decimal's zeros after its last digit do not count.
struct NumberCase {
    const char* name;
    FieldValue value;
    ResultColumn column;
    std::string cell;
};

Decimal exact(const char* digits, int scale = 0) {
    Int128 v = 0;
    EXPECT_TRUE(parseScaled(digits, scale, v));
    return Decimal{v, scale};
}

Decimal whole(const char* digits) {
    return exact(digits);
}

TEST(WorkbookNumbers, KeepEveryDigit) {
    const ResultColumn bigint{u"N"_s, FieldKind::Integer, SQL_BIGINT, 0};
    const auto decimal = [](int scale) {
        return ResultColumn{u"N"_s, FieldKind::Decimal, SQL_DECIMAL, scale};
    };
    const NumberCase cases[] = {
        {"bigint of 15 digits", std::int64_t{999'999'999'999'999}, bigint,
         "number\t999999999999999.0"},
        {"bigint of 16 digits", std::int64_t{-1'000'000'000'000'000}, bigint,
         "text\t-1000000000000000"},
        {"largest bigint", std::int64_t{INT64_MAX}, bigint, "text\t9223372036854775807"},
        {"decimal(15,0)", whole("-999999999999999"), decimal(0), "number\t-999999999999999.0"},
        {"decimal(20,0)", whole("12345678901234567890"), decimal(0), "text\t12345678901234567890"},
        {"decimal(38,0) largest", whole("99999999999999999999999999999999999999"), decimal(0),
         "text\t99999999999999999999999999999999999999"},
        {"decimal(38,0) smallest", whole("-99999999999999999999999999999999999999"), decimal(0),
         "text\t-99999999999999999999999999999999999999"},
        {"decimal(18,2) of 15 digits", exact("-1234567890123.45", 2), decimal(2),
         "number\t-1234567890123.45"},
        {"decimal(28,9) with zeros after its digits", exact("0.333333000", 9), decimal(9),
         "number\t0.333333"},
        {"decimal(38,20) of one digit", exact("0.00000000000000000001", 20), decimal(20),
         "number\t1e-20"},
        {"decimal(20,2) of 16 digits", exact("1000000000000000.00", 2), decimal(2),
         "text\t1000000000000000.00"},
        {"money largest", exact("922337203685477.5807", 4), decimal(4),
         "text\t922337203685477.5807"},
        {"decimal(38,10) of 38 digits", exact("-1234567890123456789012345678.1234567890", 10),
         decimal(10), "text\t-1234567890123456789012345678.1234567890"},
    };
    TempFolder folder;
    auto table = openTableFile(folder / "numbers.xlsx");
    table->caption({QStringLiteral("N")});
    for (const NumberCase& c : cases)
        table->row({c.value}, {c.column});
    table->commit();
    const auto cells = sheetCells(folder / "numbers.xlsx");
    int row = 1;
    for (const NumberCase& c : cases)
        EXPECT_EQ(cells.at(std::to_string(++row) + ",1"), c.cell) << c.name;
}

// A CSV file writes a date and time as SQL Server writes a value of the column's type, whatever
// the value itself: a date without a time, the second with as many digits as the type holds.
struct CsvDateCase {
    const char* type;
    ResultColumn column;
    const char* when;
    const char* text;
};

TEST(CsvDates, AreWrittenAsTheirColumnsTypeHoldsThem) {
    const CsvDateCase cases[] = {
        {"date", {u"D"_s, FieldKind::DateTime, SQL_TYPE_DATE, 0}, "2026-12-13", "2026-12-13"},
        {"date first", {u"D"_s, FieldKind::DateTime, SQL_TYPE_DATE, 0}, "0001-01-01", "0001-01-01"},
        {"datetime",
         {u"D"_s, FieldKind::DateTime, SQL_TYPE_TIMESTAMP, 3},
         "2026-12-13T09:05:00.997",
         "2026-12-13 09:05:00.997"},
        {"datetime at midnight",
         {u"D"_s, FieldKind::DateTime, SQL_TYPE_TIMESTAMP, 3},
         "2026-12-13",
         "2026-12-13 00:00:00.000"},
        {"smalldatetime",
         {u"D"_s, FieldKind::DateTime, SQL_TYPE_TIMESTAMP, 0},
         "2026-12-13T09:05:00",
         "2026-12-13 09:05:00"},
        {"datetime2(7)",
         {u"D"_s, FieldKind::DateTime, SQL_TYPE_TIMESTAMP, 7},
         "2026-12-13T09:05:00.1234567",
         "2026-12-13 09:05:00.1234567"},
        {"datetime2(7) at a whole second",
         {u"D"_s, FieldKind::DateTime, SQL_TYPE_TIMESTAMP, 7},
         "9999-12-31T23:59:59",
         "9999-12-31 23:59:59.0000000"},
        {"datetime2(2)",
         {u"D"_s, FieldKind::DateTime, SQL_TYPE_TIMESTAMP, 2},
         "2026-12-13T09:05:00.5",
         "2026-12-13 09:05:00.50"},
        {"time(7) as a time of day",
         {u"D"_s, FieldKind::DateTime, SQL_TYPE_TIME, 7},
         "1900-01-01T09:05:00.1234567",
         "09:05:00.1234567"},
        {"time(0) as a time of day",
         {u"D"_s, FieldKind::DateTime, SQL_TYPE_TIME, 0},
         "1900-01-01T23:59:59",
         "23:59:59"},
    };
    TempFolder folder;
    auto table = openTableFile(folder / "dates.csv");
    table->caption({u"D"_s});
    for (const CsvDateCase& c : cases)
        table->row({at(c.when)}, {c.column});
    table->commit();
    std::istringstream lines(readFile(folder / "dates.csv"));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "\xEF\xBB\xBF"
                    "D\r");
    for (const CsvDateCase& c : cases) {
        std::getline(lines, line);
        EXPECT_EQ(line, std::string(c.text) + "\r") << c.type;
    }
}

} // namespace

// One value of each of SQL Server's types and of their edges, in a table on the stand-in:
// read with pytds, a client the project did not write, as the reference, and compared with what
// every writer of the program gives for it: kuzbatch's collected CSV file and workbook, the
// fixed-asset report's sheet, and the grid's display and edit texts. Where a writer cannot give
// the server's value, the case says what it gives instead, and why. A second row holds NULL in
// every column.
//
// Left out, because the stand-in does not hold them as SQL Server does: char(n) and nchar(n)
// (it does not pad them with blanks), smallmoney and smalldatetime (it sends them as money and
// datetime, and keeps a smalldatetime's seconds).
namespace {

// A value in a column of the fixed-asset report's sheet, of the kind the sheet gives it: the
// cell as openpyxl reads it.
struct ReportCell {
    CellKind column;
    std::string cell;
};

struct ValueCase {
    std::string name;
    std::string type;    // the column's declared type
    std::string literal; // the value as the INSERT gives it
    // As pytds reads it, in SQL Server's own text (read_values.py): the reference. The CSV file
    // holds this text.
    std::string server;
    // The grid's text; its editor gets the same unless edit says otherwise.
    std::string grid;
    std::optional<std::string> edit = std::nullopt;
    // The collected workbook's cell as openpyxl reads it: kind, tab, value.
    std::string xlsx;
    // The report's cell, for a type of the report's columns (an int, a decimal or float, a
    // text, a date).
    std::optional<ReportCell> report = std::nullopt;
    // Why a writer gives something other than the server's value, where one does.
    std::string difference = {};
};

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

const std::string fifteenDigits = "a spreadsheet keeps 15 digits of a number: its exact text "
                                  "instead";
const std::string amountsAreNumbers = "; the report writes every amount as a number";
const std::string sixteenDigits = "libxlsxwriter writes a number with 16 digits (%.16G): the "
                                  "workbook's double is another";

const std::vector<ValueCase>& valueCases() {
    using K = CellKind;
    static const std::string longText = repeated("ş", 9000) + "son";
    static const std::vector<ValueCase> cases = {
        {.name = "int largest",
         .type = "int",
         .literal = "2147483647",
         .server = "2147483647",
         .grid = "2147483647",
         .xlsx = "number\t2147483647.0",
         .report = {{K::Integer, "number\t2147483647.0"}}},
        {.name = "int smallest",
         .type = "int",
         .literal = "-2147483648",
         .server = "-2147483648",
         .grid = "-2147483648",
         .xlsx = "number\t-2147483648.0",
         .report = {{K::Integer, "number\t-2147483648.0"}}},
        {.name = "bigint largest",
         .type = "bigint",
         .literal = "9223372036854775807",
         .server = "9223372036854775807",
         .grid = "9223372036854775807",
         .xlsx = "text\t9223372036854775807",
         .difference = fifteenDigits},
        {.name = "bigint smallest",
         .type = "bigint",
         .literal = "-9223372036854775808",
         .server = "-9223372036854775808",
         .grid = "-9223372036854775808",
         .xlsx = "text\t-9223372036854775808",
         .difference = fifteenDigits},
        {.name = "smallint smallest",
         .type = "smallint",
         .literal = "-32768",
         .server = "-32768",
         .grid = "-32768",
         .xlsx = "number\t-32768.0",
         .report = {{K::Integer, "number\t-32768.0"}}},
        {.name = "tinyint largest",
         .type = "tinyint",
         .literal = "255",
         .server = "255",
         .grid = "255",
         .xlsx = "number\t255.0",
         .report = {{K::Integer, "number\t255.0"}}},
        {.name = "bit",
         .type = "bit",
         .literal = "1",
         .server = "1",
         .grid = "1",
         .xlsx = "number\t1.0",
         .report = {{K::Integer, "number\t1.0"}}},
        {.name = "decimal(38,10) of 38 digits",
         .type = "decimal(38,10)",
         .literal = "1234567890123456789012345678.1234567890",
         .server = "1234567890123456789012345678.1234567890",
         .grid = "1234567890123456789012345678.123456789",
         .xlsx = "text\t1234567890123456789012345678.1234567890",
         .report = {{K::Number, "number\t1.234567890123457e+27"}},
         .difference = fifteenDigits + amountsAreNumbers +
                       "; the grid leaves out the zeros after the last digit"},
        {.name = "decimal(38,0) of 38 digits",
         .type = "decimal(38,0)",
         .literal = "-12345678901234567890123456789012345678",
         .server = "-12345678901234567890123456789012345678",
         .grid = "-12345678901234567890123456789012345678",
         .xlsx = "text\t-12345678901234567890123456789012345678",
         .report = {{K::Number, "number\t-1.234567890123457e+37"}},
         .difference = fifteenDigits + amountsAreNumbers},
        {.name = "numeric(18,0) of 18 digits",
         .type = "numeric(18,0)",
         .literal = "123456789012345678",
         .server = "123456789012345678",
         .grid = "123456789012345678",
         .xlsx = "text\t123456789012345678",
         .report = {{K::Number, "number\t1.234567890123457e+17"}},
         .difference = fifteenDigits + amountsAreNumbers},
        {.name = "decimal(18,4) of an amount",
         .type = "decimal(18,4)",
         .literal = "12345.6700",
         .server = "12345.6700",
         .grid = "12345.67",
         .xlsx = "number\t12345.67",
         .report = {{K::Number, "number\t12345.67"}},
         .difference = "the grid and the spreadsheet leave out the zeros after the last digit"},
        {.name = "money largest",
         .type = "money",
         .literal = "922337203685477.5807",
         .server = "922337203685477.5807",
         .grid = "922337203685477.5807",
         .xlsx = "text\t922337203685477.5807",
         .report = {{K::Number, "number\t922337203685477.6"}},
         .difference = fifteenDigits + amountsAreNumbers},
        {.name = "money smallest",
         .type = "money",
         .literal = "-922337203685477.5808",
         .server = "-922337203685477.5808",
         .grid = "-922337203685477.5808",
         .xlsx = "text\t-922337203685477.5808",
         .report = {{K::Number, "number\t-922337203685477.6"}},
         .difference = fifteenDigits + amountsAreNumbers},
        {.name = "float of 17 digits",
         .type = "float",
         .literal = "0.30000000000000004",
         .server = "0.30000000000000004",
         .grid = "0.30000000000000004",
         .xlsx = "number\t0.3",
         .report = {{K::Number, "number\t0.3"}},
         .difference = sixteenDigits},
        {.name = "float just above one",
         .type = "float",
         .literal = "1.0000000000000002",
         .server = "1.0000000000000002",
         .grid = "1.0000000000000002",
         .xlsx = "number\t1.0",
         .report = {{K::Number, "number\t1.0"}},
         .difference = sixteenDigits},
        {.name = "real",
         .type = "real",
         .literal = "0.1",
         .server = "0.10000000149011612",
         .grid = "0.1",
         .xlsx = "number\t0.1000000014901161",
         .report = {{K::Number, "number\t0.1000000014901161"}},
         .difference = "the grid shows a real as the shortest text of its single-precision "
                       "value; " +
                       sixteenDigits},
        {.name = "varchar in the Turkish code page",
         .type = "varchar(20)",
         .literal = "'ğüşıöç ĞÜŞİÖÇ'",
         .server = "ğüşıöç ĞÜŞİÖÇ",
         .grid = "ğüşıöç ĞÜŞİÖÇ",
         .xlsx = "text\tğüşıöç ĞÜŞİÖÇ",
         .report = {{K::Text, "text\tğüşıöç ĞÜŞİÖÇ"}}},
        {.name = "nvarchar with a comma and quotes",
         .type = "nvarchar(40)",
         .literal = "N'Çalışan, \"İş\" €'",
         .server = "Çalışan, \"İş\" €",
         .grid = "Çalışan, \"İş\" €",
         .xlsx = "text\tÇalışan, \"İş\" €",
         .report = {{K::Text, "text\tÇalışan, \"İş\" €"}}},
        {.name = "nvarchar(max) longer than 8,000 bytes",
         .type = "nvarchar(max)",
         .literal = "N'" + longText + "'",
         .server = longText,
         .grid = repeated("ş", 1000) + "…",
         .edit = longText,
         .xlsx = "text\t" + longText,
         .report = {{K::Text, "text\t" + longText}},
         .difference = "the grid's cell shows its first 1,000 characters; its editor gets it "
                       "whole"},
        // The stand-in takes SQLite's x'' form of a binary literal, not SQL Server's 0x form.
        {.name = "varbinary",
         .type = "varbinary(10)",
         .literal = "x'DEADBEEF00'",
         .server = "0xDEADBEEF00",
         .grid = "0xDEADBEEF00",
         .xlsx = "text\t0xDEADBEEF00"},
        {.name = "uniqueidentifier",
         .type = "uniqueidentifier",
         .literal = "'6F9619FF-8B86-D011-B42D-00C04FC964FF'",
         .server = "6F9619FF-8B86-D011-B42D-00C04FC964FF",
         .grid = "6F9619FF-8B86-D011-B42D-00C04FC964FF",
         .xlsx = "text\t6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {.name = "date first",
         .type = "date",
         .literal = "'0001-01-01'",
         .server = "0001-01-01",
         .grid = "01.01.0001",
         .xlsx = "text\t0001-01-01",
         .report = {{K::Date, "text\t0001-01-01"}},
         .difference = "a spreadsheet has no date before 1900: its ISO text instead"},
        {.name = "date last",
         .type = "date",
         .literal = "'9999-12-31'",
         .server = "9999-12-31",
         .grid = "31.12.9999",
         .xlsx = "date\t9999-12-31T00:00:00",
         .report = {{K::Date, "date\t9999-12-31T00:00:00"}}},
        {.name = "datetime first",
         .type = "datetime",
         .literal = "'1753-01-01'",
         .server = "1753-01-01 00:00:00.000",
         .grid = "01.01.1753",
         .xlsx = "text\t1753-01-01",
         .report = {{K::Date, "text\t1753-01-01"}},
         .difference = "a spreadsheet has no date before 1900: its ISO text instead"},
        {.name = "datetime at .997",
         .type = "datetime",
         .literal = "'2026-12-13 09:05:00.997'",
         .server = "2026-12-13 09:05:00.997",
         .grid = "13.12.2026 09:05:00.997",
         .xlsx = "date\t2026-12-13T09:05:00.997000",
         .report = {{K::Date, "date\t2026-12-13T09:05:00.997000"}}},
        {.name = "datetime2(7)",
         .type = "datetime2(7)",
         .literal = "'2026-12-13 09:05:00.1234567'",
         .server = "2026-12-13 09:05:00.1234567",
         .grid = "13.12.2026 09:05:00.1234567",
         .xlsx = "date\t2026-12-13T09:05:00.123000",
         .report = {{K::Date, "date\t2026-12-13T09:05:00.123000"}},
         .difference = "a spreadsheet keeps a time to the millisecond"},
        {.name = "datetime2(7) at midnight",
         .type = "datetime2(7)",
         .literal = "'2026-12-13'",
         .server = "2026-12-13 00:00:00.0000000",
         .grid = "13.12.2026",
         .xlsx = "date\t2026-12-13T00:00:00",
         .report = {{K::Date, "date\t2026-12-13T00:00:00"}}},
        {.name = "datetime2(3) ending in zero",
         .type = "datetime2(3)",
         .literal = "'2026-12-13 09:05:00.120'",
         .server = "2026-12-13 09:05:00.120",
         .grid = "13.12.2026 09:05:00.12",
         .xlsx = "date\t2026-12-13T09:05:00.120000",
         .report = {{K::Date, "date\t2026-12-13T09:05:00.120000"}},
         .difference = "the grid leaves out the zeros after the last digit of the second"},
        {.name = "time(7)",
         .type = "time(7)",
         .literal = "'09:05:00.1234567'",
         .server = "09:05:00.1234567",
         .grid = "09:05:00.1234567",
         .xlsx = "text\t09:05:00.1234567"},
        {.name = "datetimeoffset(7)",
         .type = "datetimeoffset(7)",
         .literal = "'2026-12-13 09:05:00.1234567 +03:00'",
         .server = "2026-12-13 09:05:00.1234567 +03:00",
         .grid = "2026-12-13 09:05:00.1234567 +03:00",
         .xlsx = "text\t2026-12-13 09:05:00.1234567 +03:00"},
    };
    return cases;
}

// The table of the cases, a column each (C1, C2...) after the key K: row 1 their values,
// row 2 NULL in every column.
QString valueTableScript() {
    QString create = QStringLiteral("CREATE TABLE T (K int");
    QString insert = QStringLiteral("INSERT INTO T VALUES (1");
    int n = 0;
    for (const ValueCase& c : valueCases()) {
        ++n;
        create += QStringLiteral(", C%1 %2").arg(n).arg(QString::fromStdString(c.type));
        insert += u", "_s + QString::fromStdString(c.literal);
    }
    return create + u")\r\n"_s + insert + u")\r\nINSERT INTO T (K) VALUES (2)"_s;
}

constexpr const char* valueQuery = "SELECT * FROM T ORDER BY K";

// Rows of texts (nullopt for NULL) from the JSON a helper script prints: {"rows": [[...]]} or
// [[...]].
using TextRows = std::vector<std::vector<std::optional<std::string>>>;

TextRows jsonRows(const std::string& json) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    const QJsonArray rows =
        document.isObject() ? document.object().value(u"rows").toArray() : document.array();
    TextRows out;
    for (const QJsonValue& row : rows) {
        out.emplace_back();
        for (const QJsonValue& v : row.toArray())
            out.back().push_back(v.isNull() ? std::nullopt
                                            : std::optional(v.toString().toStdString()));
    }
    return out;
}

class ValueTable : public WithSharedStandin<testing::Test> {
protected:
    static constexpr const char* database = "KUZ_VALUES";

    // The table is made once for the tests that share the server; a failure fails the test
    // (an exception in SetUpTestSuite would only skip them).
    void SetUp() override {
        static bool made = false;
        if (made)
            return;
        Connection connection;
        connection.setConnectionString(connectionString(QStringLiteral("master")));
        Query q(connection, QStringLiteral("ADOQuery1"));
        q.setSql(u"CREATE DATABASE "_s + QLatin1String(database));
        q.execute();
        q.setSql(u"USE "_s + QLatin1String(database) + u"\r\n"_s + valueTableScript());
        q.execute();
        made = true;
    }

    static QString connectionString(const QString& catalog = QLatin1String(database)) {
        return QStringLiteral("Provider=SQLOLEDB.1;User ID=sa;Password=") +
               QString::fromLatin1(StandinServer::password) + QStringLiteral(";Data Source=") +
               QString::fromStdString(server().address()) + QStringLiteral(";Initial Catalog=") +
               catalog;
    }

    // What kuzbatch --collect writes into the file, for the table's query.
    std::filesystem::path collect(const std::string& file) {
        writeFile(folder_ / "values.sql", std::string(valueQuery) + "\r\n");
        const ProgramRun r =
            runProgram({KUZBATCH_PATH, "--server", server().address(), "--user", "sa", "--database",
                        database, "--script", "values.sql", "--collect", file},
                       folder_.path(), {{"KUZ_PASSWORD", StandinServer::password}});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return folder_ / file;
    }

    TempFolder folder_;
};

// pytds reads each value as the table says the server holds it; the second row is NULL.
TEST_F(ValueTable, PytdsReadsTheServersValues) {
    const TextRows rows =
        jsonRows(commandOutput("/usr/bin/python3 '" KUZ_TESTS_DIR "/support/read_values.py' " +
                               std::to_string(server().port()) + " " + database + " sa '" +
                               StandinServer::password + "' '" + valueQuery + "'"));
    ASSERT_EQ(rows.size(), 2u);
    const auto& cases = valueCases();
    ASSERT_EQ(rows[0].size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[0][i + 1], cases[i].server);
        EXPECT_EQ(rows[1][i + 1], std::nullopt);
    }
}

// The CSV file holds every value as the server writes it, read back by Python's csv module;
// NULL is an empty field.
TEST_F(ValueTable, TheCsvFileHoldsTheServersText) {
    const std::filesystem::path csv = collect("values.csv");
    const TextRows rows = jsonRows(commandOutput(
        "/usr/bin/python3 -c 'import csv, json, sys; json.dump(list(csv.reader(open(sys.argv[1], "
        "encoding=\"utf-8-sig\", newline=\"\"))), sys.stdout)' '" +
        csv.string() + "'"));
    ASSERT_EQ(rows.size(), 3u); // the caption and two rows
    const auto& cases = valueCases();
    ASSERT_EQ(rows[1].size(), cases.size() + 2); // after the database and K
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[1][i + 2], cases[i].server);
        EXPECT_EQ(rows[2][i + 2], "");
    }
}

// The collected workbook holds each value as openpyxl reads it back; NULL is no cell at all.
TEST_F(ValueTable, TheCollectedWorkbookHoldsTheValuesOrSaysWhyNot) {
    const auto cells = sheetCells(collect("values.xlsx"));
    const auto& cases = valueCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name + (cases[i].difference.empty() ? "" : ": ") +
                     cases[i].difference);
        const std::string column = std::to_string(i + 3); // after the database and K
        const auto cell = cells.find("2," + column);
        ASSERT_NE(cell, cells.end());
        EXPECT_EQ(cell->second, cases[i].xlsx);
        EXPECT_FALSE(cells.contains("3," + column)) << cells.at("3," + column);
    }
}

// The grid's cells show each value as a person reads it, and its editor starts from the value
// whole; NULL is empty in both.
TEST_F(ValueTable, TheGridShowsAndEditsEveryValue) {
    Connection connection;
    connection.setConnectionString(connectionString());
    Query query(connection, QStringLiteral("ADOQuery1"));
    query.setSql(QString::fromLatin1(valueQuery));
    query.open();
    QueryModel model(query);
    ASSERT_EQ(model.rowCount(), 2);
    const auto& cases = valueCases();
    ASSERT_EQ(model.columnCount(), static_cast<int>(cases.size()) + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name + (cases[i].difference.empty() ? "" : ": ") +
                     cases[i].difference);
        const int column = static_cast<int>(i) + 1;
        EXPECT_EQ(model.data(model.index(0, column), Qt::DisplayRole).toString().toStdString(),
                  cases[i].grid);
        EXPECT_EQ(model.data(model.index(0, column), Qt::EditRole).toString().toStdString(),
                  cases[i].edit.value_or(cases[i].grid));
        EXPECT_EQ(model.data(model.index(1, column), Qt::DisplayRole).toString(), QString());
        EXPECT_EQ(model.data(model.index(1, column), Qt::EditRole).toString(), QString());
    }
}

// The fixed-asset report's sheet, by both of its writers (from the kept rows of the grid's
// query, and streamed as the rows are fetched): each case of a type the report's fields have
// stands in a column of the sheet of its kind, as many sheets as that takes. A NULL text or
// date leaves its cell empty, a NULL number or integer is 0.
TEST_F(ValueTable, TheReportSheetHoldsTheValuesOrSaysWhyNot) {
    const auto& cases = valueCases();
    std::map<CellKind, std::deque<size_t>> waiting;
    for (size_t i = 0; i < cases.size(); ++i)
        if (cases[i].report)
            waiting[cases[i].report->column].push_back(i);
    const auto& columns = assetColumns();
    Connection connection;
    connection.setConnectionString(connectionString());
    for (int sheet = 1; std::any_of(waiting.begin(), waiting.end(),
                                    [](const auto& w) { return !w.second.empty(); });
         ++sheet) {
        QStringList fields;
        std::map<int, size_t> placed; // sheet column to case
        for (size_t c = 0; c < columns.size(); ++c) {
            std::deque<size_t>& next = waiting[columns[c].cellKind];
            if (next.empty()) {
                fields << u"NULL AS "_s + columns[c].field.name;
                continue;
            }
            fields << QStringLiteral("C%1 AS %2").arg(next.front() + 1).arg(columns[c].field.name);
            placed[static_cast<int>(c) + 1] = next.front();
            next.pop_front();
        }
        const QString statement = u"SELECT "_s + fields.join(u", "_s) + u" FROM T ORDER BY K"_s;
        const std::filesystem::path kept = folder_ / ("kept" + std::to_string(sheet) + ".xlsx");
        const std::filesystem::path streamed =
            folder_ / ("streamed" + std::to_string(sheet) + ".xlsx");
        Query query(connection, QStringLiteral("ADOQuery3"));
        query.setSql(statement);
        query.open();
        exportAssetWorkbook(query, [&] { return kept; });
        query.close();
        streamAssetWorkbook(query, streamed);
        for (const auto& file : {kept, streamed}) {
            const auto cells = sheetCells(file);
            for (const auto& [column, i] : placed) {
                SCOPED_TRACE(file.filename().string() + ", " + cases[i].name +
                             (cases[i].difference.empty() ? "" : ": ") + cases[i].difference);
                const std::string at = "," + std::to_string(column);
                ASSERT_TRUE(cells.contains("2" + at));
                EXPECT_EQ(cells.at("2" + at), cases[i].report->cell);
                const bool number = cases[i].report->column == CellKind::Number ||
                                    cases[i].report->column == CellKind::Integer;
                EXPECT_EQ(cells.contains("3" + at) ? cells.at("3" + at) : "no cell",
                          number ? "number\t0.0" : "no cell");
            }
        }
    }
}

} // namespace
