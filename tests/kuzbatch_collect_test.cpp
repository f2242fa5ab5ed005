// kuzbatch --collect against the stand-in server: the rows of every database's first result set
// in one table, read back from the .xlsx and the .csv file it writes.
#include "support/KuzbatchRun.h"

#include <fstream>

using namespace kuz::test;

namespace {

const std::string selectScript =
    "UPDATE DEMKART SET DMKCINSI = DMKCINSI\r\nGO\r\n"
    "SELECT DMKKOD, DMKGIRTARIH, DMKGIRTUTAR, DMKAMORTSURE, NULL AS BOS, "
    "N'a,\"b\"' AS METIN FROM DEMKART ORDER BY DMKKOD\r\n"
    "SELECT 'a later result is not collected'\r\n";

std::string cells(const std::filesystem::path& workbook) {
    return commandOutput("/usr/bin/python3 '" KUZ_TESTS_DIR "/support/read_xlsx.py' '" +
                         workbook.string() + "'");
}

// The values of a column of the sheet, top to bottom, from read_xlsx.py's lines.
std::vector<std::string> column(const std::string& cells, int c) {
    std::vector<std::string> values;
    for (const std::string& l : lines(cells)) {
        std::vector<std::string> f;
        size_t at = 0;
        for (size_t tab; (tab = l.find('\t', at)) != std::string::npos; at = tab + 1)
            f.push_back(l.substr(at, tab - at));
        f.push_back(l.substr(at));
        if (f.size() == 5 && f[1] == std::to_string(c))
            values.push_back(f[2] + ":" + f[3] + ":" + f[4]);
    }
    return values;
}

} // namespace

// Four jobs finish in any order; the table keeps each database's rows together, in target
// order, with typed cells, and the caption row frozen with filter buttons.
TEST_F(Kuzbatch, CollectPutsEveryDatabasesRowsInOneWorkbookInTargetOrder) {
    writeFile(folder_ / "select.sql", selectScript);
    const ProgramRun r = run({"--script", "select.sql", "--collect", "rows.xlsx", "--jobs", "4"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 6u) << r.out;
    EXPECT_TRUE(out[0].ends_with("5 rows affected  5 rows collected")) << out[0];
    EXPECT_EQ(out[5], "Collected 26 rows of 4 databases into rows.xlsx");

    const std::string sheet = cells(folder_ / "rows.xlsx");
    const auto databases = column(sheet, 1);
    ASSERT_EQ(databases.size(), 27u) << sheet; // the caption and 5 + 7 + 6 + 8 rows
    EXPECT_EQ(databases[0], "text:Database:General");
    std::vector<std::string> expected;
    const size_t counts[] = {5, 7, 6, 8};
    for (size_t i = 0; i < 4; ++i)
        expected.insert(expected.end(), counts[i], "text:" + name(i) + ":General");
    EXPECT_EQ(std::vector<std::string>(databases.begin() + 1, databases.end()), expected);
    EXPECT_EQ(column(sheet, 2)[0], "text:DMKKOD:General");
    // Dates as dates, numbers as numbers, NULL as no cell at all.
    EXPECT_TRUE(startsWith(column(sheet, 3)[1], "date:")) << sheet;
    EXPECT_TRUE(startsWith(column(sheet, 4)[1], "number:")) << sheet;
    EXPECT_TRUE(startsWith(column(sheet, 5)[1], "number:")) << sheet;
    EXPECT_EQ(column(sheet, 6).size(), 1u); // the caption only
    EXPECT_EQ(column(sheet, 7)[1], "text:a,\"b\":General");
    EXPECT_EQ(commandOutput("/usr/bin/python3 -c \"import openpyxl; s = "
                            "openpyxl.load_workbook('" +
                            (folder_ / "rows.xlsx").string() +
                            "').worksheets[0]; print(s.freeze_panes, s.auto_filter.ref)\""),
              "A2 A1:G27\n");
    EXPECT_EQ(workbookCompression(folder_ / "rows.xlsx"), expectedWorkbookCompression());
    // Each column as wide as its caption with its filter button, or its widest value.
    const struct {
        const char* column;
        size_t characters;
    } widths[] = {
        {"A", std::max<size_t>(8 + 3, name(0).size() + 2)}, // "Database", the names
        {"C", 11 + 3}, // "DMKGIRTARIH": its dates, at midnight, take ten
        {"F", 3 + 3},  // "BOS", NULLs only
        {"G", 5 + 3},  // "METIN" over a,"b"
    };
    for (const auto& w : widths)
        EXPECT_NE(sheet.find("width\t" + std::string(w.column) + "\t" +
                             std::to_string(w.characters) + "."),
                  std::string::npos)
            << w.column << "\n"
            << sheet;
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 3);

    // For a machine, the summary says what went where.
    const ProgramRun json =
        run({"--script", "select.sql", "--collect", "rows.csv", "--json", "--jobs", "2"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(lines(json.out).back().find("\"collected\":{\"databases\":4,\"file\":\"rows.csv\","
                                          "\"notCollected\":[],\"rows\":26}"),
              std::string::npos)
        << json.out;
}

// CSV: RFC 4180 with a byte-order mark. A failed database's rows are left out, one with other
// columns is reported and left out, and the resume command collects the rest into a file of
// its own instead of replacing this one.
TEST_F(Kuzbatch, CollectLeavesOutFailedAndDifferentDatabasesAndSaysSo) {
    // KUZ_BURSA has no table YOK, so its second batch fails.
    sql("USE [" + name(0) + "]\r\nCREATE TABLE YOK (A int)");
    sql("USE [" + name(2) + "]\r\nCREATE TABLE YOK (A int)");
    sql("USE [" + name(3) + "]\r\nCREATE TABLE YOK (A int)");
    // KUZ_IZMIR's first result has other columns.
    sql("USE [" + name(2) + "]\r\nALTER TABLE DEMKART ADD FAZLA int");
    writeFile(folder_ / "select.sql", "SELECT * FROM DEMKART WHERE DMKKOD LIKE 'DMB-10%'\r\n"
                                      "GO\r\nSELECT COUNT(*) AS N FROM YOK\r\n");
    writeFile(folder_ / "rows.csv", "the table of an earlier run\r\n");

    const ProgramRun r =
        run({"--script", "select.sql", "--collect", "rows.csv", "--keep-going", "--jobs", "2"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const auto out = lines(r.out);
    EXPECT_TRUE(startsWith(after(out[1], name(1)), "failed ")) << r.out;
    EXPECT_NE(out[2].find("rows not collected: its columns (DMKKOD, "), std::string::npos)
        << out[2];
    EXPECT_NE(out[2].find(", FAZLA) are not those of " + name(0)), std::string::npos) << out[2];
    EXPECT_NE(r.out.find("Rows left out of rows.csv (other columns than " + name(0) + "'s):\n  " +
                         name(2) + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("--collect rows-rest.csv"), std::string::npos) << r.out;

    const std::string csv = readFile(folder_ / "rows.csv");
    ASSERT_TRUE(startsWith(csv, "\xEF\xBB\xBF"
                                "Database,DMKKOD,DMKCINSI,DMKAMORTYUZDE,"))
        << csv;
    // Only ANKARA's and KONYA's rows, each line ended by CR LF.
    size_t ankara = 0, konya = 0, others = 0;
    for (std::string l : lines(csv)) {
        ASSERT_TRUE(l.empty() || l.ends_with("\r")) << l;
        if (startsWith(l, name(0) + ","))
            ++ankara;
        else if (startsWith(l, name(3) + ","))
            ++konya;
        else if (!l.empty() && !startsWith(l, "\xEF\xBB\xBF"))
            ++others;
    }
    EXPECT_GT(ankara, 0u);
    EXPECT_GT(konya, 0u);
    EXPECT_EQ(others, 0u) << csv;
}

// Quoting and the forms a value takes in a CSV field.
TEST_F(Kuzbatch, CollectWritesCsvFieldsByTheRfc) {
    writeFile(folder_ / "q.sql", "SELECT N'plain' AS A, N'a,b' AS B, N'say \"hi\"' AS C, "
                                 "N'two\r\nlines' AS D, NULL AS E, "
                                 "CAST(12.50 AS decimal(10,2)) AS F, 3 AS G\r\n");
    const ProgramRun r = run({"--script", "q.sql", "--collect", "q.CSV", "--database", name(0)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(folder_ / "q.CSV"), "\xEF\xBB\xBF"
                                           "Database,A,B,C,D,E,F,G\r\n" +
                                               name(0) +
                                               ",plain,\"a,b\",\"say \"\"hi\"\"\",\"two\r\n"
                                               "lines\",,12.50,3\r\n");

    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"--script", "q.sql", "--collect", "q.txt"},
         "kuzbatch: --collect writes a .xlsx or a .csv file: its name must end so\n"},
        {{"--report", "summary", "--collect", "q.csv"},
         "kuzbatch: --collect gathers the rows the script gives: it needs --script\n"},
        {{"--script", "q.sql", "--collect", "q.csv", "--dry-run"},
         "kuzbatch: --dry-run sends nothing: it has no rows to --collect\n"},
    };
    for (const auto& c : refused) {
        const ProgramRun u = run(c.args);
        EXPECT_EQ(u.status, 2);
        EXPECT_EQ(u.err, c.message);
    }
}

// A spreadsheet keeps 15 significant digits: a bigint beyond them is written as its exact text,
// one within them as a number; the CSV file has every digit either way.
TEST_F(Kuzbatch, CollectKeepsEveryDigitOfABigint) {
    writeFile(folder_ / "big.sql",
              "SELECT CAST(9223372036854775807 AS bigint) AS MAX_, "
              "CAST(-1234567890123456 AS bigint) AS NEG16, CAST(999999999999999 AS bigint) AS "
              "D15, CAST(-999999999999999 AS bigint) AS NEG15, CAST(1000000000000000 AS bigint) "
              "AS D16\r\n");
    const ProgramRun r =
        run({"--script", "big.sql", "--collect", "big.xlsx", "--database", name(0)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string sheet = cells(folder_ / "big.xlsx");
    const struct {
        int column;
        std::string cell;
    } expected[] = {
        {2, "text:9223372036854775807:General"}, {3, "text:-1234567890123456:General"},
        {4, "number:999999999999999.0:General"}, {5, "number:-999999999999999.0:General"},
        {6, "text:1000000000000000:General"},
    };
    for (const auto& e : expected) {
        const auto values = column(sheet, e.column);
        ASSERT_EQ(values.size(), 2u) << sheet;
        EXPECT_EQ(values[1], e.cell) << values[0];
    }
    // A column is as wide as the exact text it holds: 19 digits.
    EXPECT_NE(sheet.find("width\tB\t21."), std::string::npos) << sheet;
    const ProgramRun csv =
        run({"--script", "big.sql", "--collect", "big.csv", "--database", name(0)});
    ASSERT_EQ(csv.status, 0) << csv.out << csv.err;
    EXPECT_NE(readFile(folder_ / "big.csv")
                  .find(",9223372036854775807,-1234567890123456,999999999999999,"
                        "-999999999999999,1000000000000000\r\n"),
              std::string::npos);
}

// A database left out of the table for its other columns makes the run fail, though every
// script ran: the table is not the one asked for. The lines say which, one a line.
TEST_F(Kuzbatch, ARunThatLeftADatabaseOutOfTheTableFails) {
    sql("USE [" + name(1) + "]\r\nALTER TABLE DEMKART ADD FAZLA int");
    sql("USE [" + name(3) + "]\r\nALTER TABLE DEMKART ADD FAZLA int");
    writeFile(folder_ / "all.sql", "SELECT * FROM DEMKART\r\n");
    const ProgramRun r = run({"--script", "all.sql", "--collect", "all.csv"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("4 databases: 4 ok, 0 failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Rows left out of all.csv (other columns than " + name(0) + "'s):\n  " +
                         name(1) + "\n  " + name(3) + "\n"),
              std::string::npos)
        << r.out;

    const ProgramRun json = run({"--script", "all.sql", "--collect", "all.csv", "--json"});
    EXPECT_EQ(json.status, 1) << json.out << json.err;
    EXPECT_NE(json.out.find("\"notCollected\":[\"" + name(1) + "\",\"" + name(3) + "\"]"),
              std::string::npos)
        << json.out;
}

// With a journal, the printed resume command collects the rest of the rows into a file of its
// own; a resume that would replace the run's own table is refused.
TEST_F(Kuzbatch, AJournalResumeCollectsTheRestIntoAFileOfItsOwn) {
    for (size_t i : {0, 2, 3})
        sql("USE [" + name(i) + "]\r\nCREATE TABLE YOK (A int)");
    writeFile(folder_ / "n.sql", "SELECT COUNT(*) AS N FROM YOK\r\n");
    const ProgramRun r =
        run({"--script", "n.sql", "--collect", "n.csv", "--keep-going", "--journal", "run.jsonl"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::string command;
    for (const std::string& l : lines(r.out))
        if (startsWith(l, "Resume with: "))
            command = l.substr(13);
    EXPECT_TRUE(command.ends_with("--resume run.jsonl --collect n-rest.csv")) << r.out;
    const std::string table = readFile(folder_ / "n.csv");

    sql("USE [" + name(1) + "]\r\nCREATE TABLE YOK (A int)");
    const ProgramRun replace =
        run({"--script", "n.sql", "--resume", "run.jsonl", "--collect", "n.csv"});
    EXPECT_EQ(replace.status, 2);
    EXPECT_EQ(replace.err, "kuzbatch: --collect n.csv is the table of the run the journal "
                           "run.jsonl logs: the resume would replace it. Collect the rest into "
                           "another file, as the printed resume command does (n-rest.csv)\n");
    EXPECT_EQ(readFile(folder_ / "n.csv"), table);

    const ProgramRun resumed = runPrinted(command);
    EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_EQ(readFile(folder_ / "n-rest.csv"), "\xEF\xBB\xBF"
                                                "Database,N\r\n" +
                                                    name(1) + ",0\r\n");
    EXPECT_EQ(readFile(folder_ / "n.csv"), table);
    EXPECT_EQ(batchesHolding("FROM YOK", name(0)), 1u);
}

// --output-each: every result set of every database in a CSV file of its own, named by the
// database and the place in the script it came from; --collect still gets the first one.
TEST_F(Kuzbatch, OutputEachKeepsEveryResultSetOfEveryDatabase) {
    std::filesystem::create_directory(folder_ / "out");
    writeFile(folder_ / "two.sql", "UPDATE DEMKART SET DMKCINSI = DMKCINSI\r\nGO\r\n"
                                   "SELECT COUNT(*) AS N FROM DEMKART\r\n"
                                   "SELECT N'a,b' AS A, NULL AS B\r\nGO 2\r\n");
    const ProgramRun r = run(
        {"--script", "two.sql", "--output-each", "out", "--collect", "rows.csv", "--jobs", "2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string counts[] = {"5", "7", "6", "8"};
    for (size_t i = 0; i < 4; ++i) {
        // The UPDATE's batch gives no result set, so no file; the SELECTs' batch is sent twice.
        for (const char* time : {".t1", ".t2"}) {
            EXPECT_EQ(readFile(folder_ / "out" / (name(i) + ".b2" + time + ".csv")),
                      "\xEF\xBB\xBFN\r\n" + counts[i] + "\r\n");
            EXPECT_EQ(readFile(folder_ / "out" / (name(i) + ".b2" + time + ".r2.csv")),
                      "\xEF\xBB\xBF"
                      "A,B\r\n\"a,b\",\r\n");
        }
        const std::string first = (folder_ / "out" / (name(i) + ".b2.t1.csv")).string();
        EXPECT_NE(r.out.find(name(i) + " "), std::string::npos);
        EXPECT_NE(lines(r.out)[i].find("wrote " + first + ", "), std::string::npos) << r.out;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "out"), {}), 16);
    EXPECT_EQ(readFile(folder_ / "rows.csv"), "\xEF\xBB\xBF"
                                              "Database,N\r\n" +
                                                  name(0) + ",5\r\n" + name(1) + ",7\r\n" +
                                                  name(2) + ",6\r\n" + name(3) + ",8\r\n");

    const ProgramRun json =
        run({"--script", "two.sql", "--output-each", "out", "--database", name(0), "--json"});
    EXPECT_EQ(json.status, 0) << json.out << json.err;
    EXPECT_NE(json.out.find("\"resultFiles\":[\"" + (folder_ / "out").string() + "/" + name(0) +
                            ".b2.t1.csv\","),
              std::string::npos)
        << json.out;

    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"--report", "summary", "--output-each", "out"},
         "kuzbatch: --output-each keeps the rows the script gives: it needs --script\n"},
        {{"--script", "two.sql", "--output-each", "out", "--dry-run"},
         "kuzbatch: --dry-run sends nothing: it has no rows for --output-each\n"},
        {{"--script", "two.sql", "--output-each", "none"},
         "kuzbatch: --output-each none does not exist\n"},
        {{"--script", "two.sql", "--output-each", "two.sql"},
         "kuzbatch: --output-each two.sql is not a folder\n"},
    };
    for (const auto& c : refused) {
        const ProgramRun u = run(c.args);
        EXPECT_EQ(u.status, 2);
        EXPECT_EQ(u.err, c.message);
    }
}

// A result set's file that cannot be written never cuts its batch short: the batch runs to its
// end and is counted as kept, the database fails naming the file, and a resume goes on after
// the batch instead of sending it again.
TEST_F(Kuzbatch, AResultFileThatCannotBeWrittenFailsTheDatabaseAfterItsBatch) {
    std::filesystem::create_directories(folder_ / "out" / (name(0) + ".b1.csv") / "in-the-way");
    writeFile(folder_ / "mark.sql", "INSERT INTO DEMKART (DMKKOD) VALUES ('KEPT-1')\r\n"
                                    "SELECT DMKKOD FROM DEMKART WHERE DMKKOD = 'KEPT-1'\r\n"
                                    "UPDATE DEMKART SET DMKCINSI = 'after' WHERE DMKKOD = 'KEPT-1'"
                                    "\r\nGO\r\nSELECT 2 AS N\r\n");
    const ProgramRun r = run({"--script", "mark.sql", "--output-each", "out", "--database", name(0),
                              "--journal", "run.jsonl"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(name(0) + ": batch 1 ran, but the result set 1 could not be kept in " +
                         (folder_ / "out" / (name(0) + ".b1.csv")).string() + ": "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(scalar(name(0), "SELECT DMKCINSI FROM DEMKART WHERE DMKKOD = 'KEPT-1'"), "after");

    std::filesystem::remove_all(folder_ / "out" / (name(0) + ".b1.csv"));
    const ProgramRun resumed =
        run({"--script", "mark.sql", "--output-each", "out", "--resume", "run.jsonl"});
    EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_EQ(batchesHolding("INSERT INTO DEMKART (DMKKOD) VALUES ('KEPT-1')", name(0)), 1u);
    EXPECT_EQ(readFile(folder_ / "out" / (name(0) + ".b2.csv")), "\xEF\xBB\xBFN\r\n2\r\n");
}

// Each database's rows keep the types their own database gives their columns: where one holds
// a column as a date and another as a datetime2(7), the CSV file writes the one without a time
// and the other with its seven digits.
TEST_F(Kuzbatch, CollectWritesEachDatabasesValuesByItsOwnTypes) {
    sql("USE [" + name(0) +
        "]\r\nCREATE TABLE GUNLER (W date)\r\n"
        "INSERT INTO GUNLER VALUES ('2026-12-13')");
    sql("USE [" + name(1) +
        "]\r\nCREATE TABLE GUNLER (W datetime2(7))\r\n"
        "INSERT INTO GUNLER VALUES ('2026-12-13 09:05:00.1234567')");
    writeFile(folder_ / "w.sql", "SELECT W FROM GUNLER\r\n");
    const ProgramRun r = run({"--script", "w.sql", "--collect", "w.csv", "--database", name(0),
                              "--database", name(1), "--jobs", "2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(folder_ / "w.csv"), "\xEF\xBB\xBF"
                                           "Database,W\r\n" +
                                               name(0) + ",2026-12-13\r\n" + name(1) +
                                               ",2026-12-13 09:05:00.1234567\r\n");
}
