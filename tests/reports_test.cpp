// The fixed-asset statements by their text and by what they return from a small hand-made
// database on the stand-in, and the workbook export read back from the .xlsx file.
#include "AssetSheet.h"
#include "AssetStatements.h"
#include "Connection.h"
#include "DbError.h"
#include "Query.h"
#include "ZipLevel.h"
#include "support/RawOdbc.h"
#include "support/RunProgram.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QStringList>
#include <array>
#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <map>
#include <minizip/zip.h>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

namespace {

const char* const stems[] = {"DMHDUZONCAKTIF", "DMHDUZSONAKTIF", "DMHAKTIFFARK", "DMHDEGARTFON",
                             "DMHDUZONCBIRIK", "DMHDUZSONBIRIK", "DMHBIRIKFARK", "DMHAYRILAN",
                             "DMHAMORTORAN",   "DMHDUZKATSAYI"};

// A movement record's value for stem s and period p, in billionths: base + 10 s + p and the
// fraction .123456789, so every digit of a decimal(28,9) counts.
Int128 value(int base, int s, int p) {
    return static_cast<Int128>(base + 10 * s + p) * 1000000000 + 123456789;
}

std::string text(Int128 scaled) {
    return Decimal{scaled, 9}.toString().toStdString();
}

std::string record(int id, const char* card, int year, int kkeg, int base, bool son4Zero) {
    std::string sql = "INSERT INTO DEMHAR VALUES (" + std::to_string(id) + ", N'" + card + "', " +
                      std::to_string(year) + ", " + std::to_string(kkeg);
    for (int s = 0; s < 10; ++s)
        for (int p = 1; p <= 4; ++p)
            sql +=
                ", " + (s == 1 && p == 4 && son4Zero ? std::string("0") : text(value(base, s, p)));
    return sql + ")\r\n";
}

// The cards: A has records of 2024 (closing value 0 in period 4) and 2023; B two equal records
// of 2024; C is disposed; D's record is not deductible; E is of 2021, F of 2019; G has no
// record; H has no date and no description.
std::string fixture() {
    std::string sql = "CREATE TABLE DEMKART (DMKKOD nvarchar(40) NOT NULL PRIMARY KEY, DMKCINSI "
                      "nvarchar(80), DMKAMORTYUZDE decimal(28,9), DMKGIRTARIH datetime, "
                      "DMKGIRTUTAR decimal(28,9), DMKAMORTSURE int, DMKAMORTBITIS int, "
                      "DMKCIKISFLAG int)\r\nCREATE TABLE DEMHAR (DMHSIRANO int NOT NULL PRIMARY "
                      "KEY, DMHDEMKOD nvarchar(40), DMHYIL int, DMHKKEGFLAG int";
    for (const char* stem : stems)
        for (int p = 1; p <= 4; ++p)
            sql += std::string(", ") + stem + std::to_string(p) + " decimal(28,9)";
    sql += ")\r\n";
    for (const char* card : {"A", "B", "C", "D", "E", "F", "G"})
        sql += std::string("INSERT INTO DEMKART VALUES (N'") + card + "', N'Bilgisayar " + card +
               " ğüşıöç', 20.5, '2021-03-15 00:00:00', 123456.789123456, 5, 2025, " +
               (card[0] == 'C' ? "1" : "0") + ")\r\n";
    sql += "INSERT INTO DEMKART VALUES (N'H', NULL, 12.5, NULL, 100, 4, 2027, 0)\r\n";
    sql += record(1, "A", 2024, 0, 1000, true) + record(2, "A", 2023, 0, 2000, false) +
           record(3, "B", 2024, 0, 3000, false) + record(4, "B", 2024, 0, 3000, false) +
           record(5, "C", 2024, 0, 4000, false) + record(6, "D", 2024, 1, 5000, false) +
           record(7, "E", 2021, 0, 6000, false) + record(8, "F", 2019, 0, 7000, false) +
           record(9, "H", 2024, 0, 8000, false);
    return sql;
}

// The expected value columns of a period row (1 to 4) or of the summary row (0), by the
// statements' rules, for a record with the given base.
std::map<std::string, Int128> expected(int base, int period, bool son4Zero) {
    auto row = [&](int p) {
        const Int128 closing = son4Zero ? value(base, 0, 4) : value(base, 1, 4);
        std::map<std::string, Int128> r;
        r["DMHDUZONCAKTIF1"] = p == 1 ? value(base, 0, 1) : 0;
        r["DMHDUZSONAKTIF1"] = p == 4 ? closing : 0;
        r["DMHAKTIFFARK1"] = value(base, 2, p);
        r["DMHDEGARTFON1"] = value(base, 3, p);
        r["DMHDUZONCBIRIK1"] = p == 1 ? value(base, 4, 1) : 0;
        r["DMHDUZSONBIRIK1"] = p == 4 ? value(base, 5, 4) : 0;
        r["DMHBIRIKFARK1"] = value(base, 6, p);
        r["DMHAYRILAN1"] = value(base, 7, p);
        r["DMHAMORTORAN1"] = value(base, 8, p);
        r["DMHDUZKATSAYI1"] = value(base, 9, p);
        r["TOPBIRAMORT"] = p == 4 ? value(base, 4, 4) + value(base, 6, 4) + value(base, 7, 4) : 0;
        r["TOPAKTIFDEGER"] = p == 4 ? closing : 0;
        return r;
    };
    if (period > 0)
        return row(period);
    std::map<std::string, Int128> sum;
    for (int p = 1; p <= 4; ++p)
        for (const auto& [name, v] : row(p))
            sum[name] += v;
    return sum;
}

// Cells of the first sheet, by "row,column": kind, value and number format.
struct Cell {
    std::string kind, value, format;
};
std::map<std::string, Cell> readWorkbook(const std::filesystem::path& file, int* sheets = nullptr) {
    const std::string out = commandOutput(
        "/usr/bin/python3 '" KUZ_TESTS_DIR "/support/read_xlsx.py' '" + file.string() + "'");
    std::map<std::string, Cell> cells;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        std::vector<std::string> f;
        std::string line = out.substr(at, end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        size_t s = 0;
        for (size_t t; (t = line.find('\t', s)) != std::string::npos; s = t + 1)
            f.push_back(line.substr(s, t - s));
        f.push_back(line.substr(s));
        if (f[0] == "sheets" && sheets)
            *sheets = std::stoi(f[1]);
        else if (f.size() == 5)
            cells[f[0] + "," + f[1]] = {f[2], f[3], f[4]};
    }
    return cells;
}

} // namespace

namespace {

// A statement of the year 2024 as the server receives it, kept whole under tests/golden.
QString goldenStatement(const char* name) {
    return QString::fromUtf8(readFile(std::filesystem::path(KUZ_TESTS_DIR "/golden") / name));
}

} // namespace

TEST(AssetStatements, TheTextIsBuiltFromItsPiecesWithTheYearInFourPlaces) {
    const QString detail2024 = goldenStatement("asset_detail_2024.sql");
    const QString summary2024 = goldenStatement("asset_summary_2024.sql");
    for (const QString& y : {u"2024"_s, u"202%"_s, u""_s, u"%"_s, u" 20 24 "_s}) {
        const QString detail = detailStatement(y);
        const QString summary = summaryStatement(y);
        // The golden text, with the year's pattern where 2024's stands.
        const QString pattern = u"DMHYIL LIKE '"_s + y + u'\'';
        EXPECT_EQ(detail, QString(detail2024).replace(u"DMHYIL LIKE '2024'"_s, pattern));
        EXPECT_EQ(summary, QString(summary2024).replace(u"DMHYIL LIKE '2024'"_s, pattern));
        EXPECT_EQ(detail.count(u"DMHYIL LIKE '"_s + y + u'\''), 4);
        EXPECT_EQ(summary.count(u"DMHYIL LIKE '"_s + y + u'\''), 4);
        // The summary wraps the detail's union as the derived table D.
        EXPECT_TRUE(summary.contains(detail.left(detail.size() - 3)));
        for (const QChar c : detail + summary)
            EXPECT_FALSE(c.category() == QChar::Other_Control) << "control character";
    }
    const QString detail = detailStatement(u"2024"_s);
    EXPECT_TRUE(detail.startsWith(u"SELECT DMKKOD,DMKCINSI,DMKAMORTYUZDE,"_s));
    EXPECT_TRUE(detail.contains(u"'2024'  UNION"_s + QString(307, u' ') + u"SELECT"_s));
    EXPECT_TRUE(detail.contains(u"'2024'      UNION"_s + QString(307, u' ') + u"SELECT"_s));
    EXPECT_TRUE(detail.contains(u"'2024'    UNION"_s + QString(307, u' ') + u"SELECT"_s));
    EXPECT_TRUE(detail.endsWith(u"DMHYIL LIKE '2024'   "_s));
    EXPECT_TRUE(detail.contains(u"CASE DMHDUZSONAKTIF4 WHEN 0 THEN DMHDUZONCAKTIF4  ELSE "
                                u"DMHDUZSONAKTIF4 END AS TOPAKTIFDEGER  FROM"_s));
    const QString summary = summaryStatement(u"2024"_s);
    EXPECT_TRUE(summary.startsWith(u"SELECT D.DMKKOD,"_s));
    EXPECT_TRUE(summary.contains(u"AS TOPAKTIFDEGER  FROM  (SELECT DMKKOD"_s));
    EXPECT_TRUE(summary.endsWith(u"'2024'   ) AS D  GROUP BY D.DMKKOD,D.DMKCINSI,D.DMKAMORTYUZDE,"
                                 u"D.DMKGIRTARIH,D.DMKGIRTUTAR,D.DMKAMORTSURE,D.DMKAMORTBITIS,"
                                 u"D.DMHYIL "_s));
    // An apostrophe in the year is doubled: the pattern stays one literal.
    EXPECT_EQ(detailStatement(u"20'24"_s).count(u"LIKE '20''24'"_s), 4);
}

class AssetReportTest : public WithSharedStandin<testing::Test> {
protected:
    static void SetUpTestSuite() {
        WithSharedStandin::SetUpTestSuite();
        RawConnection c(server().odbcString());
        RawStatement(c).run("CREATE DATABASE KUZ_RAPOR_2024");
        RawStatement(c).run("USE KUZ_RAPOR_2024\r\n" + fixture());
        // 200 copies of each card, for reports longer than the rows that set the widths.
        std::string copies = "USE KUZ_RAPOR_2024\r\nCREATE TABLE N (K int)\r\n";
        for (int k = 0; k < 200; ++k)
            copies += "INSERT INTO N VALUES (" + std::to_string(k) + ")\r\n";
        RawStatement(c).run(copies);
    }

    AssetReportTest() {
        connection.setConnectionString(
            u"Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=KUZ_RAPOR_2024;Password="_s +
            QString::fromLatin1(StandinServer::password) + u";Data Source="_s +
            QString::fromStdString(server().address()));
        report.setFields(assetReportFields());
    }

    void open(const QString& statement) {
        report.setSql(statement);
        report.open();
    }

    // The rows of the open report by card, year and period: "A 2024 3".
    std::map<std::string, qsizetype> rowsByKey() {
        std::map<std::string, qsizetype> rows;
        for (qsizetype r = 0; r < report.recordCount(); ++r) {
            const std::string key =
                report.asText(report.fieldIndex(u"DMKKOD"_s), r).toStdString() + " " +
                std::to_string(report.asInt64(report.fieldIndex(u"DMHYIL"_s), r)) + " " +
                report.asText(report.fieldIndex(u"DONEM"_s), r).toStdString();
            EXPECT_EQ(rows.count(key), 0u) << "duplicate row " << key;
            rows[key] = r;
        }
        return rows;
    }

    void expectValues(qsizetype row, int base, int period, bool son4Zero, const std::string& what) {
        for (const auto& [name, v] : expected(base, period, son4Zero)) {
            const int field = report.fieldIndex(QString::fromStdString(name));
            if (report.fieldKind(field) == FieldKind::Decimal)
                EXPECT_EQ(text(report.asDecimal(field, row).scaled), text(v))
                    << what << " " << name;
            else
                EXPECT_DOUBLE_EQ(report.asDouble(field, row), (Decimal{v, 9}.toDouble()))
                    << what << " " << name;
        }
    }

    Connection connection;
    Query report{connection, u"ADOQuery11"_s};
};

TEST_F(AssetReportTest, TheDetailHasFourRowsPerRecordWithThePeriodsColumns) {
    open(detailStatement(u"2024"_s));
    const auto rows = rowsByKey();
    std::vector<std::string> keys;
    for (const auto& [key, row] : rows)
        keys.push_back(key);
    // C is disposed, D's record not deductible, G has none; B's two equal records merge.
    EXPECT_EQ(keys, (std::vector<std::string>{"A 2024 1", "A 2024 2", "A 2024 3", "A 2024 4",
                                              "B 2024 1", "B 2024 2", "B 2024 3", "B 2024 4",
                                              "H 2024 1", "H 2024 2", "H 2024 3", "H 2024 4"}));
    for (int p = 1; p <= 4; ++p) {
        expectValues(rows.at("A 2024 " + std::to_string(p)), 1000, p, true, "A");
        expectValues(rows.at("B 2024 " + std::to_string(p)), 3000, p, false, "B");
    }
    // The card's columns in every row, with the declared kinds.
    report.setPosition(rows.at("A 2024 2"));
    EXPECT_EQ(report.asText(u"DMKCINSI"_s), u"Bilgisayar A ğüşıöç"_s);
    EXPECT_EQ(report.asDecimal(u"DMKGIRTUTAR"_s).toString(), u"123456.789123456"_s);
    EXPECT_EQ(report.asDateTime(u"DMKGIRTARIH"_s).date(), QDate(2021, 3, 15));
    EXPECT_EQ(report.asInt(u"DMKAMORTSURE"_s), 5);
    EXPECT_EQ(report.fieldName(7), u"DONEM"_s); // declared before DMHYIL
    report.setPosition(rows.at("H 2024 1"));
    EXPECT_TRUE(report.isNull(u"DMKGIRTARIH"_s));
    EXPECT_TRUE(report.isNull(u"DMKCINSI"_s));
}

TEST_F(AssetReportTest, TheSummarySumsEachCardAndYearOnce) {
    open(summaryStatement(u"2024"_s));
    const auto rows = rowsByKey();
    ASSERT_EQ(rows.size(), 3u);
    expectValues(rows.at("A 2024 0"), 1000, 0, true, "A");
    expectValues(rows.at("B 2024 0"), 3000, 0, false, "B"); // the equal records count once
    expectValues(rows.at("H 2024 0"), 8000, 0, false, "H");
}

namespace {

// The report year as a LIKE pattern: the detail's and the summary's row counts over the sample.
struct YearCase {
    const char* name;
    QString year;
    size_t detail, summary;
};

void PrintTo(const YearCase& c, std::ostream* os) {
    *os << c.name;
}

const YearCase yearCases[] = {{"one_year", u"2024"_s, 12, 3},
                              {"decade", u"202%"_s, 20, 5},  // A 2023 and E 2021 as well
                              {"every_year", u"%"_s, 24, 6}, // and F 2019
                              {"empty", u""_s, 0, 0},
                              {"no_such_year", u"1900"_s, 0, 0},
                              {"quote", u"2024' OR '1'='1"_s, 0, 0}}; // only text to the pattern

} // namespace

class AssetReportYear : public AssetReportTest, public testing::WithParamInterface<YearCase> {};

TEST_P(AssetReportYear, IsAPattern) {
    const YearCase& c = GetParam();
    open(detailStatement(c.year));
    EXPECT_EQ(rowsByKey().size(), c.detail);
    open(summaryStatement(c.year));
    EXPECT_EQ(rowsByKey().size(), c.summary);
}

INSTANTIATE_TEST_SUITE_P(Years, AssetReportYear, testing::ValuesIn(yearCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssetReportTest, ADecadesSummaryHoldsTheEarlierYearsValues) {
    open(summaryStatement(u"202%"_s));
    expectValues(rowsByKey().at("A 2023 0"), 2000, 0, false, "A 2023");
}

TEST_F(AssetReportTest, TheWorkbookHoldsTheCaptionsAndOneTypedRowPerRecord) {
    TempFolder dir;
    open(detailStatement(u"2024"_s));
    const auto rows = rowsByKey();
    const auto file = dir / "KUZ_RAPOR_2024_Detay.xlsx";
    exportAssetWorkbook(report, [&] { return file; });
    EXPECT_TRUE(report.eof());
    int sheets = 0;
    const auto cells = readWorkbook(file, &sheets);
    EXPECT_EQ(sheets, 1);
    const char* captions[] = {"KOD",
                              "AÇIKLAMA",
                              "AMORT YÜZ.",
                              "GİRİŞ TAR.",
                              "GİRİŞ TUTAR",
                              "AMROT.SÜRE",
                              "AMORT.BİTİŞ",
                              "DÖNEM",
                              "YIL",
                              "DÜZ.ÖNC.AKTİF",
                              "DÜZ.SON.AKTİF",
                              "AKTİF FARK",
                              "DEĞ.ART.FON",
                              "DÜZ.ÖNC.BİRİK.FARK",
                              "DÜZ.SON.BİRİK.FARK",
                              "BİRİKMİŞ FARK",
                              "AYRILAN AMORT.",
                              "AMORT.ORAN",
                              "DÜZ.KAT SAYISI",
                              "TOP.BİRİK.AMORT.",
                              "TOP.AKTİF DEĞER"};
    for (int c = 1; c <= 21; ++c) {
        const Cell& cell = cells.at("1," + std::to_string(c));
        EXPECT_EQ(cell.kind, "text");
        EXPECT_EQ(cell.value, captions[c - 1]);
    }
    // Record k of the query is in row k + 1; nothing below the last.
    EXPECT_EQ(cells.count("13,1"), 1u);
    EXPECT_EQ(cells.count("14,1"), 0u);
    for (int c = 22; c <= 30; ++c)
        EXPECT_EQ(cells.count("1," + std::to_string(c)), 0u);

    const std::string a3 = std::to_string(rows.at("A 2024 3") + 2);
    EXPECT_EQ(cells.at(a3 + ",1").value, "A");
    EXPECT_EQ(cells.at(a3 + ",4").kind, "date");
    EXPECT_EQ(cells.at(a3 + ",4").value, "2021-03-15T00:00:00");
    EXPECT_EQ(cells.at(a3 + ",6").kind, "number");
    EXPECT_EQ(cells.at(a3 + ",8").value, "3.0");    // DONEM, as a number
    EXPECT_EQ(cells.at(a3 + ",9").value, "2024.0"); // DMHYIL
    // Full double precision from the exact decimals.
    EXPECT_EQ(cells.at(a3 + ",5").value, "123456.789123456");
    EXPECT_EQ(cells.at(a3 + ",12").value, "1023.123456789"); // AKTIFFARK3 = 1000 + 20 + 3
    EXPECT_EQ(cells.at(a3 + ",10").value, "0.0");
    const std::string a4 = std::to_string(rows.at("A 2024 4") + 2);
    EXPECT_EQ(cells.at(a4 + ",11").value, "1004.123456789"); // closing 0: the opening value
    EXPECT_EQ(cells.at(a4 + ",20").value, "3182.370370367"); // 1044.1… + 1064.1… + 1074.1…
    // NULL text and date leave their cells empty.
    const std::string h1 = std::to_string(rows.at("H 2024 1") + 2);
    EXPECT_EQ(cells.count(h1 + ",2"), 0u);
    EXPECT_EQ(cells.count(h1 + ",4"), 0u);
    EXPECT_EQ(cells.at(h1 + ",1").value, "H");
}

// A report opens ready to read: every column wide enough for its caption and its values (the
// dates no "###"), the caption row frozen, filter buttons on it over every row.
TEST_F(AssetReportTest, TheWorkbookOpensReadyToRead) {
    TempFolder dir;
    open(detailStatement(u"2024"_s));
    const auto file = dir / "KUZ_RAPOR_2024_Detay.xlsx";
    exportAssetWorkbook(report, [&] { return file; });
    const std::string out = commandOutput(
        "/usr/bin/python3 '" KUZ_TESTS_DIR "/support/read_xlsx.py' '" + file.string() + "'");
    EXPECT_NE(out.find("freeze\tA2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("filter\tA1:U13\n"), std::string::npos) << out;
    std::map<std::string, double> widths;
    for (size_t at = out.find("width\t"); at != std::string::npos;
         at = out.find("width\t", at + 1)) {
        const size_t tab = out.find('\t', at + 6);
        widths[out.substr(at + 6, tab - at - 6)] = std::stod(out.substr(tab + 1));
    }
    ASSERT_EQ(widths.size(), 21u) << out;
    const struct {
        const char* column;
        double atLeast; // characters: the caption with its filter button, or the widest value
    } cases[] = {
        {"A", 6},  // "KOD"
        {"D", 12}, // "GİRİŞ TAR.": dates of ten characters fit
        {"E", 14}, // "GİRİŞ TUTAR", and 123456.789123456 as ten digits
        {"O", 21}, // "DÜZ.ÖNC.BİRİK.FARK"
    };
    for (const auto& c : cases)
        EXPECT_GE(widths.at(c.column), c.atLeast) << c.column;
    for (const auto& [column, width] : widths)
        EXPECT_LE(width, 61) << column;
}

TEST_F(AssetReportTest, AnEmptyReportHasOnlyItsCaptionsAndAFailedSaveLeavesNoFile) {
    TempFolder dir;
    open(summaryStatement(u"1900"_s));
    const auto file = workbookPath(dir.path(), u"KUZ_RAPOR_2024"_s, u"_Ozet.xlsx"_s);
    EXPECT_EQ(file, dir / "KUZ_RAPOR_2024_Ozet.xlsx");
    exportAssetWorkbook(report, [&] { return file; });
    const auto cells = readWorkbook(file);
    EXPECT_EQ(cells.size(), 21u);
    EXPECT_EQ(cells.at("1,21").value, "TOP.AKTİF DEĞER");

    // The same name again replaces the file.
    open(summaryStatement(u"2024"_s));
    exportAssetWorkbook(report, [&] { return file; });
    EXPECT_EQ(readWorkbook(file).size(), 21u * 4 - 2); // H has no description and no date

    // Saving into a folder that refuses it leaves the old file and no temporary one.
    const auto before = readFile(file);
    {
        ImmutableFolder locked(dir.path());
        open(detailStatement(u"2024"_s));
        try {
            exportAssetWorkbook(report, [&] { return file; });
            FAIL() << "saved into an immutable folder";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot save the workbook " + file.string() + ": Operation not permitted");
        }
    }
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    // A report whose declared field is missing fails before any workbook is opened.
    report.setSql(u"SELECT DMKKOD FROM DEMKART"_s);
    EXPECT_THROW(report.open(), DbError);
}

// The use in a database run streams the rows to the workbook as they are fetched; the grid's use
// keeps them in the query and writes them after. Both must give the same workbook, cell for cell
// (kind, value to the last digit, number format, NULLs left empty), with the same column
// widths, frozen caption row and filter range, read back from the files.
struct SameWorkbookCase {
    const char* name;
    QString statement;
};

class StreamedAssetWorkbook : public AssetReportTest,
                              public testing::WithParamInterface<SameWorkbookCase> {};

TEST_P(StreamedAssetWorkbook, EqualsTheOneWrittenFromTheKeptRows) {
    TempFolder dir;
    open(GetParam().statement);
    const qsizetype rows = report.recordCount();
    exportAssetWorkbook(report, [&] { return dir / "kept.xlsx"; });
    report.setSql(GetParam().statement);
    streamAssetWorkbook(report, dir / "streamed.xlsx");
    EXPECT_FALSE(report.isOpen());
    EXPECT_EQ(report.recordCount(), 0);

    const std::string kept =
        commandOutput("/usr/bin/python3 '" KUZ_TESTS_DIR "/support/read_xlsx.py' '" +
                      (dir / "kept.xlsx").string() + "'");
    const std::string streamed =
        commandOutput("/usr/bin/python3 '" KUZ_TESTS_DIR "/support/read_xlsx.py' '" +
                      (dir / "streamed.xlsx").string() + "'");
    EXPECT_EQ(streamed, kept);
    EXPECT_NE(kept.find("filter\tA1:U" + std::to_string(rows + 1) + "\n"), std::string::npos)
        << kept;
    // Only the two workbooks: no temporary file of either is left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// Columns of the report computed over 200 copies of each card (1,600 rows); from the 1,001st
// row on, a description far longer than any before, which must not widen its column (the
// widths come from the first 1,000 rows), decimals of more places than the declared nine,
// and a real where a decimal is declared.
QString copiesStatement() {
    QString select =
        u"SELECT DMKKOD, CASE WHEN K >= 125 THEN N'Bilgisayar, yazıcı, tarayıcı ve bütün çevre "
        u"birimleri' ELSE DMKCINSI END AS DMKCINSI, CAST(DMKAMORTYUZDE / 7 AS decimal(38,12)) AS "
        u"DMKAMORTYUZDE, DMKGIRTARIH, CAST(DMKGIRTUTAR / 3 AS float) AS DMKGIRTUTAR, "
        u"DMKAMORTSURE, DMKAMORTBITIS, 2024 AS DMHYIL, '3' AS DONEM"_s;
    for (const char* name : {"DMHDUZONCAKTIF1", "DMHDUZSONAKTIF1", "DMHAKTIFFARK1", "DMHDEGARTFON1",
                             "DMHDUZONCBIRIK1", "DMHDUZSONBIRIK1", "DMHBIRIKFARK1", "DMHAYRILAN1",
                             "DMHAMORTORAN1", "DMHDUZKATSAYI1", "TOPBIRAMORT", "TOPAKTIFDEGER"})
        select += u", DMKGIRTUTAR * (K + 1) / 7 AS "_s + QString::fromLatin1(name);
    return select + u" FROM DEMKART, N ORDER BY K, DMKKOD"_s;
}

const SameWorkbookCase sameWorkbookCases[] = {
    {"detail_with_null_text_and_date", detailStatement(u"2024"_s)},
    {"summary_over_years", summaryStatement(u"20%"_s)},
    {"no_rows", summaryStatement(u"1900"_s)},
    {"longer_than_the_rows_measured", copiesStatement()},
};

INSTANTIATE_TEST_SUITE_P(Reports, StreamedAssetWorkbook, testing::ValuesIn(sameWorkbookCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both ways of writing a report deflate every part of the workbook at zlib's fastest level:
// at its default level the compression of a large sheet took half of the export's time.
TEST_F(AssetReportTest, EveryPartOfTheWorkbookIsDeflatedAtTheFastestLevel) {
    TempFolder dir;
    open(detailStatement(u"2024"_s));
    exportAssetWorkbook(report, [&] { return dir / "kept.xlsx"; });
    report.setSql(detailStatement(u"2024"_s));
    streamAssetWorkbook(report, dir / "streamed.xlsx");
    EXPECT_EQ(workbookCompression(dir / "kept.xlsx"), expectedWorkbookCompression());
    EXPECT_EQ(workbookCompression(dir / "streamed.xlsx"), expectedWorkbookCompression());
}

// A streamed report that fails leaves the file that was there untouched and nothing beside it:
// a missing field fails before a row is written, an unwritable folder before the statement
// is sent.
#ifdef KUZ_FAST_DEFLATE
// libxlsxwriter's calls to minizip's zipOpenNewFileInZip4_64 reach the program's own
// definition, which finds minizip's function to hand them on to: the next one in the linker's
// search order, or the one of minizip's library by name when there is no next one.
TEST(WorkbookDeflate, TheProgramsDefinitionTakesLibxlsxwritersCalls) {
    void* const resolved = dlsym(RTLD_DEFAULT, "zipOpenNewFileInZip4_64");
    EXPECT_EQ(resolved, reinterpret_cast<void*>(&zipOpenNewFileInZip4_64));
    Dl_info found{}, program{};
    ASSERT_NE(dladdr(resolved, &found), 0);
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&minizipLibraryZipOpen), &program), 0);
    EXPECT_EQ(found.dli_fbase, program.dli_fbase) << "resolved in " << found.dli_fname;

    void* const minizip = minizipLibraryZipOpen();
    ASSERT_NE(minizip, nullptr);
    EXPECT_NE(minizip, resolved);
    EXPECT_EQ(minizip, dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
}
#endif

TEST_F(AssetReportTest, AFailedStreamedReportLeavesTheOldFile) {
    TempFolder dir;
    const auto file = dir / "KUZ_RAPOR_2024_Ozet.xlsx";
    report.setSql(summaryStatement(u"2024"_s));
    streamAssetWorkbook(report, file);
    const std::string before = readFile(file);
    ASSERT_FALSE(before.empty());

    const struct {
        QString statement;
        const char* message;
    } failures[] = {
        {u"SELECT DMKKOD, DMKCINSI FROM DEMKART"_s, "ADOQuery11: Field 'DMKAMORTYUZDE' not found"},
        {u"UPDATE DEMKART SET DMKCINSI = DMKCINSI"_s,
         "ADOQuery11: CommandText does not return a result set"},
    };
    for (const auto& f : failures) {
        report.setSql(f.statement);
        try {
            streamAssetWorkbook(report, file);
            ADD_FAILURE() << "streamed a report from " << f.statement.toStdString();
        } catch (const DbError& e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }
    {
        ImmutableFolder locked(dir.path());
        report.setSql(detailStatement(u"2024"_s));
        try {
            streamAssetWorkbook(report, file);
            FAIL() << "saved into an immutable folder";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot save the workbook " + file.string() + ": Operation not permitted");
        }
    }
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A report that succeeds replaces it.
    report.setSql(detailStatement(u"2024"_s));
    streamAssetWorkbook(report, file);
    EXPECT_EQ(readWorkbook(file).count("13,1"), 1u);
}
