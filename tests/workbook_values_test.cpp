// The values a workbook and a CSV file get, read back with readers the project did not write
// (openpyxl, Python's csv module).
#include "Spreadsheet.h"
#include "TableFile.h"
#include "support/RunProgram.h"
#include "support/TestFolders.h"

#include <climits>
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

// The cells of a workbook's first sheet, "row,column" to "kind<TAB>value", from read_xlsx.py.
std::map<std::string, std::string> sheetCells(const std::filesystem::path& file) {
    const std::string out = commandOutput(
        "/usr/bin/python3 '" KUZ_TESTS_DIR "/support/read_xlsx.py' '" + file.string() + "'");
    std::map<std::string, std::string> cells;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() == 5)
            cells[f[0] + "," + f[1]] = f[2] + "\t" + f[3];
    }
    return cells;
}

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
