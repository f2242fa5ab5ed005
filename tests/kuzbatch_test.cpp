// The kuzbatch command run as a user runs it, against the stand-in server: what it prints, what
// reaches the server, the workbooks it writes and its exit status.
#include "AssetStatements.h"
#include "DatabaseRun.h"
#include "Query.h"
#include "support/KuzbatchRun.h"

#include <gtest/gtest.h>
#include <regex>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

// The run targets four databases. Each one gets a result line and a summary line follows, so the
// output holds exactly five lines. Status 0 means no database failed.
TEST_F(Kuzbatch, RunsTheScriptInEveryCompanyDatabaseInListOrder) {
    const ProgramRun r = run({"--script", "script.sql"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 5u) << r.out;
    // The sample companies hold 5, 7, 6 and 8 asset cards.
    const char* rows[] = {"5 rows affected", "7 rows affected", "6 rows affected",
                          "8 rows affected"};
    // Past its database name, each result line must read "ok " and end with that database's row
    // count. The UPDATE has no WHERE clause and sets a column to itself, so it touches every row
    // and the count equals the cards in DEMKART.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(startsWith(after(out[i], name(i)), "ok ")) << out[i];
        EXPECT_TRUE(out[i].ends_with(rows[i])) << out[i];
    }
    // Only the start of the summary is checked, so whatever the parentheses hold is not compared.
    EXPECT_TRUE(startsWith(out[4], "4 databases: 4 ok, 0 failed (")) << out[4];

    // Each expected entry is the database a batch ran in, a tab, then the batch text with its line
    // break written as the characters backslash-r backslash-n, the form the recorded batches are
    // compared in.
    std::vector<std::string> expected;
    for (size_t i = 0; i < 4; ++i) {
        // Every USE starts out as sent from master. The loop below corrects all of them but the
        // first, which really is sent from master.
        expected.push_back("master\tUSE [" + name(i) + "]\\r\\n");
        expected.push_back(name(i) + "\tUPDATE DEMKART SET DMKCINSI = DMKCINSI\\r\\n");
    }
    std::vector<std::string> sent;
    // Only USE and UPDATE batches are kept, so any other batch the program sends stays out of the
    // comparison.
    for (const std::string& b : server_.batches())
        if (b.find("USE [") != std::string::npos || b.find("UPDATE") != std::string::npos)
            sent.push_back(b);
    // Each USE after the first is sent from the database before.
    for (size_t i = 1; i < 4; ++i)
        expected[2 * i] = name(i - 1) + "\tUSE [" + name(i) + "]\\r\\n";
    // A whole-vector comparison also checks order: four USE and UPDATE pairs in list order, with
    // none missing or sent twice.
    EXPECT_EQ(sent, expected);
}

// The run stops at the first failure because --keep-going is not given. The resume that follows
// must pick up the failed database and nothing before it.
TEST_F(Kuzbatch, StopsAtTheFailingDatabaseAndResumesThere) {
    // Without DEMKART in the second database, its UPDATE fails with an invalid object name.
    sql("USE [" + name(1) + "]\r\nDROP TABLE DEMKART");
    const ProgramRun stopped = run({"--script", "script.sql"});
    // Status 1 marks a run in which a database failed. The usage-error test expects 2 for errors
    // found before any work.
    EXPECT_EQ(stopped.status, 1);
    const auto out = lines(stopped.out);
    // Twelve lines at least: four result lines, the summary, the failure list, the not-processed
    // list and the resume command. ASSERT ends the test here, so the indexing below never runs
    // past the end.
    ASSERT_GE(out.size(), 12u) << stopped.out;
    EXPECT_TRUE(startsWith(after(out[0], name(0)), "ok "));
    EXPECT_TRUE(startsWith(after(out[1], name(1)), "failed "));
    EXPECT_TRUE(out[1].ends_with("Invalid object name 'DEMKART'.")) << out[1];
    // Databases after the failed one get "not reached" and nothing more after the name.
    EXPECT_EQ(after(out[2], name(2)), "not reached");
    EXPECT_EQ(after(out[3], name(3)), "not reached");
    EXPECT_TRUE(startsWith(out[4], "4 databases: 1 ok, 1 failed, 2 not reached ("));
    EXPECT_EQ(out[5], "Failed:");
    EXPECT_EQ(out[6], "  " + name(1) + ": Invalid object name 'DEMKART'.");
    // One name a line, so that a name holding a comma reads right.
    EXPECT_EQ(out[7], "Not processed:");
    // The not-processed list starts with the failed database itself, because its script did not
    // complete. The two databases never reached follow it.
    EXPECT_EQ(out[8], "  " + name(1));
    EXPECT_EQ(out[9], "  " + name(2));
    EXPECT_EQ(out[10], "  " + name(3));
    // The resume command repeats the server and user options the run was given, and --from names
    // the failed database as the place to start.
    const std::string resume = std::string("Resume with: ") + KUZBATCH_PATH + " --server " +
                               server_.address() + " --user sa --script script.sql --from " +
                               name(1);
    EXPECT_EQ(out[11], resume);
    // Each recorded batch starts with the name of the database it ran in. No batch may start with
    // the third or fourth name, which shows the stopped run sent nothing there.
    for (const std::string& b : companyBatches())
        EXPECT_FALSE(startsWith(b, name(2)) || startsWith(b, name(3))) << b;

    // Mended, the resume command goes on with the failed database and never repeats the first.
    sql("USE [" + name(1) +
        "]\r\nCREATE TABLE DEMKART (DMKKOD nvarchar(40), DMKCINSI nvarchar(80))");
    // Counting the batches now lets the check at the end look only at what the resumed run sent.
    const size_t before = companyBatches().size();
    // With --from, the same target list is walked from the second database onward, so three
    // databases run.
    const ProgramRun resumed = run({"--script", "script.sql", "--from", name(1)});
    EXPECT_EQ(resumed.status, 0) << resumed.out;
    const auto again = lines(resumed.out);
    // Three result lines and the summary.
    ASSERT_EQ(again.size(), 4u) << resumed.out;
    EXPECT_TRUE(startsWith(after(again[0], name(1)), "ok ")) << again[0];
    // The table was just recreated and is empty, so the UPDATE touches 0 rows.
    EXPECT_TRUE(again[0].ends_with("0 rows affected")) << again[0];
    EXPECT_TRUE(startsWith(again[3], "3 databases: 3 ok, 0 failed ("));
    const auto batches = companyBatches();
    // Batches from index "before" on belong to the resumed run. None of them may have run in the
    // first database.
    for (size_t i = before; i < batches.size(); ++i)
        EXPECT_FALSE(startsWith(batches[i], name(0))) << batches[i];
}

// A resume takes its targets as the run it goes on from chose them, and its journal line says
// so: the pattern that run was given, not the one its own options would default to.
TEST_F(Kuzbatch, AResumeLogsTheSelectionOfTheRunItGoesOnFrom) {
    // The first run must stop at the second database and leave a journal that the resume can read.
    sql("USE [" + name(1) + "]\r\nDROP TABLE DEMKART");
    // The pattern is given explicitly. The resume below gets no --pattern, so it can log this
    // pattern only by taking it from the first run's journal.
    const std::string pattern = "KUZ_%R%_" + year_;
    const ProgramRun stopped =
        run({"--script", "script.sql", "--pattern", pattern, "--journal", "run.jsonl"});
    EXPECT_EQ(stopped.status, 1) << stopped.out << stopped.err;
    sql("USE [" + name(1) +
        "]\r\nCREATE TABLE DEMKART (DMKKOD nvarchar(40), DMKCINSI nvarchar(80))");
    // --resume reads the stopped run's journal in place of --from, and no selection option is
    // passed.
    const ProgramRun resumed = run({"--script", "script.sql", "--resume", "run.jsonl"});
    EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;

    // Each run line: {"event":"run",…,"selection":{"databases":[],"masters":false,"pattern":…}.
    const std::string logged = "\"pattern\":\"" + pattern + "\"";
    // Two run lines are expected, one per run, and each must hold the first run's pattern.
    size_t runs = 0;
    for (const std::string& l : lines(readFile(folder_ / "run.jsonl")))
        if (l.find("\"event\":\"run\"") != std::string::npos) {
            ++runs;
            EXPECT_NE(l.find(logged), std::string::npos) << l;
        }
    EXPECT_EQ(runs, 2u);
}

// Databases two and four are broken. With --keep-going neither failure stops the run, so the third
// database still runs and reports ok.
TEST_F(Kuzbatch, KeepGoingReportsEveryFailureAtTheEnd) {
    sql("USE [" + name(1) + "]\r\nDROP TABLE DEMKART");
    sql("USE [" + name(3) + "]\r\nDROP TABLE DEMKART");
    const ProgramRun r = run({"--script", "script.sql", "--keep-going"});
    EXPECT_EQ(r.status, 1);
    const auto out = lines(r.out);
    // Twelve lines: four results, the summary, "Failed:" with two entries, "Not processed:" with
    // two, and the resume command.
    ASSERT_EQ(out.size(), 12u) << r.out;
    EXPECT_TRUE(startsWith(after(out[2], name(2)), "ok ")) << out[2];
    EXPECT_TRUE(startsWith(after(out[3], name(3)), "failed ")) << out[3];
    EXPECT_TRUE(startsWith(out[4], "4 databases: 2 ok, 2 failed (")) << out[4];
    EXPECT_EQ(out[6], "  " + name(1) + ": Invalid object name 'DEMKART'.");
    EXPECT_EQ(out[7], "  " + name(3) + ": Invalid object name 'DEMKART'.");
    EXPECT_EQ(out[8], "Not processed:");
    EXPECT_EQ(out[9], "  " + name(1));
    EXPECT_EQ(out[10], "  " + name(3));
    // The failures are not next to each other in the list, so the resume command names each one
    // with --database instead of --from. It keeps --keep-going as well.
    EXPECT_TRUE(out[11].ends_with("--script script.sql --keep-going --database " + name(1) +
                                  " --database " + name(3)))
        << out[11];
}

// Each script first waits 50 ms, so with three jobs the databases run at the same time and can
// finish out of order. The printed order must still be the target order.
TEST_F(Kuzbatch, ParallelJobsKeepTheOutputInTargetOrder) {
    writeFile(folder_ / "wait.sql", "WAITFOR DELAY '00:00:00.050'\r\n" + script);
    const ProgramRun r = run({"--script", "wait.sql", "--jobs", "3", "--pattern", "KUZ_%"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 9u) << r.out;
    std::vector<std::string> names;
    // The database name is the text before the first space of each result line.
    for (size_t i = 0; i < 8; ++i)
        names.push_back(out[i].substr(0, out[i].find(' ')));
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted); // the server lists them by name
    EXPECT_TRUE(startsWith(out[8], "8 databases: 8 ok, 0 failed ("));
    // Every database got its own USE and the script, each exactly once.
    size_t updates = 0;
    // Exactly eight UPDATE batches means no job repeated or dropped a database.
    for (const std::string& b : companyBatches())
        if (b.find("UPDATE DEMKART") != std::string::npos)
            ++updates;
    EXPECT_EQ(updates, 8u);
}

// The real run comes first. The batch count taken after it marks where the dry run's own traffic
// begins.
TEST_F(Kuzbatch, ADryRunPrintsWhatWouldBeSentAndSendsNothing) {
    // The names are given out of server order. The dry run must print them in the order given:
    // name(2) first, then name(0).
    const ProgramRun r = run({"--script", "script.sql", "--databases", name(2) + "," + name(0)});
    ASSERT_EQ(r.status, 0);
    const size_t sentBefore = server_.batches().size();

    const ProgramRun dry =
        run({"--script", "script.sql", "--dry-run", "--databases", name(2) + "," + name(0)});
    EXPECT_EQ(dry.status, 0) << dry.err;
    std::string expected;
    // For each database the expected text is a "--" line with its name, the USE batch, GO, the
    // script and GO. It is built with the same batchText and useStatement functions the program
    // uses, so the test does not restate their quoting.
    for (size_t i : {2, 0})
        expected += "-- " + name(i) + "\n" +
                    batchText(useStatement(QString::fromStdString(name(i)))).toStdString() +
                    "GO\n" + script + "GO\n";
    expected += "2 databases, nothing sent (dry run)\n";
    EXPECT_EQ(dry.out, expected);
    // Only the database list was asked for.
    const auto after = server_.batches();
    // Exactly one new batch: the dry run still asks the server, through sysdatabases, which
    // databases exist, but sends nothing else.
    ASSERT_EQ(after.size(), sentBefore + 1);
    EXPECT_NE(after.back().find("sysdatabases"), std::string::npos);

    // The year "20'26" holds a single quote. The printed report statements must equal what
    // detailStatement and summaryStatement build from it, and no --output-dir is needed for a dry
    // run.
    const ProgramRun reports =
        run({"--report", "both", "--year", "20'26", "--dry-run", "--databases", name(0)});
    EXPECT_EQ(reports.out,
              "-- " + name(0) + "\n" +
                  batchText(useStatement(QString::fromStdString(name(0)))).toStdString() + "GO\n" +
                  batchText(detailStatement(u"20'26"_s)).toStdString() + "GO\n" +
                  batchText(summaryStatement(u"20'26"_s)).toStdString() +
                  "GO\n1 database, nothing sent (dry run)\n");
}

// Two jobs write a Detay and an Ozet workbook for each of the four databases into the relative
// folder "out".
TEST_F(Kuzbatch, ReportBothWritesTwoWorkbooksPerDatabase) {
    std::filesystem::create_directory(folder_ / "out");
    const ProgramRun r =
        run({"--report", "both", "--year", year_, "--output-dir", "out", "--jobs", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 5u) << r.out;
    // canonical gives the absolute path without links, which is the form the result lines are
    // expected to use for the written files.
    const std::filesystem::path dir = std::filesystem::canonical(folder_ / "out");
    for (size_t i = 0; i < 4; ++i) {
        const auto detail = dir / (name(i) + "_Detay.xlsx");
        const auto summary = dir / (name(i) + "_Ozet.xlsx");
        EXPECT_TRUE(out[i].ends_with("wrote " + detail.string() + ", " + summary.string()))
            << out[i];
        EXPECT_TRUE(std::filesystem::is_regular_file(detail));
        EXPECT_TRUE(std::filesystem::is_regular_file(summary));
    }
    // The workbook holds the captions and the report's rows.
    const std::string cells =
        commandOutput("/usr/bin/python3 '" KUZ_TESTS_DIR "/support/read_xlsx.py' '" +
                      (dir / (name(0) + "_Detay.xlsx")).string() + "'");
    // The reader script prints cells as row, column, type and value separated by tabs. The test
    // looks for a text caption KOD at row 1, column 1, a text cell in column 21 of row 1, and a
    // text cell starting row 2.
    EXPECT_NE(cells.find("1\t1\ttext\tKOD\t"), std::string::npos) << cells;
    EXPECT_NE(cells.find("1\t21\ttext\t"), std::string::npos);
    EXPECT_NE(cells.find("2\t1\ttext\t"), std::string::npos);
    EXPECT_EQ(workbookCompression(dir / (name(0) + "_Detay.xlsx")), expectedWorkbookCompression());
    // Nothing else was written, and the current directory got nothing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 8);
    // The relative --output-dir is resolved against the working folder, and no workbook lands in
    // that folder itself.
    EXPECT_FALSE(std::filesystem::exists(folder_ / (name(0) + "_Detay.xlsx")));
}

// Each case must fail before any work: status 2, exactly the given message on standard error, and
// nothing on standard output.
TEST_F(Kuzbatch, ConnectionAndUsageErrorsExitWithTwo) {
    const struct {
        std::vector<std::string> args;
        // A variable mapped to nullopt is taken out of the environment, as the no-password case
        // needs. A string sets the variable instead.
        std::map<std::string, std::optional<std::string>> env;
        std::string message;
    } cases[] = {
        {{"--script", "script.sql"},
         {{"KUZ_PASSWORD", "wrong"}},
         "kuzbatch: Login failed for user 'sa'.\n"},
        {{"--script", "script.sql"},
         {{"KUZ_PASSWORD", std::nullopt}},
         "kuzbatch: No password: set KUZ_PASSWORD, or run kuzbatch at a terminal\n"},
        {{"--script", "missing.sql"}, {}, "kuzbatch: Cannot open file missing.sql\n"},
        {{"--script", "script.sql", "--databases", name(0) + ",KUZ_YOK_2026"},
         {},
         "kuzbatch: There is no database \"KUZ_YOK_2026\" to work on\n"},
        {{"--script", "script.sql", "--from", "KUZ_YOK_2026"},
         {},
         "kuzbatch: --from KUZ_YOK_2026: no such database among the targets\n"},
        {{"--report", "detail", "--year", "2026", "--output-dir", "nowhere"},
         {},
         "kuzbatch: --output-dir nowhere does not exist\n"},
        {{"--report", "detail"},
         {},
         "kuzbatch: --report needs --year: there is no KUZUtilSQL.INI here to take the report "
         "year from\n"},
        {{"--jobs", "2"},
         {},
         "kuzbatch: Nothing to do: give --script FILE or --report detail|summary|both\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run(c.args, c.env);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
    // Not one of the cases reached a company database.
    EXPECT_TRUE(companyBatches().empty());

    // runProgram is called directly because run adds --server and --user, which the timestamps
    // test's options line shows.
    const ProgramRun help = runProgram({KUZBATCH_PATH, "--help"}, folder_.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--keep-going"), std::string::npos);
}

// A pattern that matches nothing (a typo, or letter case the server's collation tells apart) is
// an error, not a run that passes while doing nothing. The stand-in's Turkish collation ignores
// case, but its "i" is the capital "İ", not "I".
TEST_F(Kuzbatch, APatternThatMatchesNothingExitsWithTwo) {
    for (const std::string pattern : {"KUZ_YOK_%", "kuz_izmir_%"}) {
        const ProgramRun r = run({"--script", "script.sql", "--pattern", pattern});
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(r.err, "kuzbatch: No database on " + server_.address() +
                             " matches the pattern \"" + pattern +
                             "\": nothing was sent. The server's collation decides whether "
                             "letter case counts in the match (under a case-sensitive one, give "
                             "the names' exact case)\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(companyBatches().empty());
    // The lowercase "kuz_ankara_%" holds no i, so the case-blind collation still matches it, and
    // the first database gets its UPDATE once.
    const ProgramRun lower = run({"--script", "script.sql", "--pattern", "kuz_ankara_%"});
    EXPECT_EQ(lower.status, 0) << lower.err;
    EXPECT_EQ(batchesHolding("UPDATE DEMKART", name(0)), 1u);
}

// A folder that cannot be written stops the run before anything is sent, not at each
// database's workbook after its report query.
TEST_F(Kuzbatch, AnOutputFolderThatCannotBeWrittenStopsTheRunBeforeAnything) {
    // While the lock lasts, the folder cannot be written. The check runs up front even with
    // --keep-going, so no batch reaches the server.
    std::filesystem::create_directory(folder_ / "out");
    ImmutableFolder locked(folder_ / "out");
    const ProgramRun r =
        run({"--report", "summary", "--year", year_, "--output-dir", "out", "--keep-going"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kuzbatch: --output-dir out cannot be written: Operation not permitted\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(companyBatches().empty());
}

// --timestamps: a header for each run in a log that runs append to, and the time on each line.
TEST_F(Kuzbatch, TimestampsGiveTheRunAHeaderAndEachLineItsTime) {
    // Two --database options pick the targets and give their order.
    const ProgramRun r = run(
        {"--script", "script.sql", "--database", name(0), "--database", name(1), "--timestamps"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 7u) << r.out;
    // The header holds a version with an optional git suffix of eight digits and a hash, an ISO
    // 8601 start time ending in Z or an offset, and something in parentheses.
    EXPECT_TRUE(std::regex_match(
        out[0], std::regex("=== kuzbatch [0-9.]+(\\+git[0-9]{8}\\.[0-9a-f]+)? run started "
                           "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"
                           "(Z|[+-]\\d\\d:\\d\\d) \\(.+\\)")))
        << out[0];
    EXPECT_EQ(out[1], "    servers: " + server_.address());
    EXPECT_EQ(out[2], "    targets: " + name(0) + ", " + name(1));
    EXPECT_EQ(out[3], "    options: --server " + server_.address() +
                          " --user sa --script script.sql --database " + name(0) + " --database " +
                          name(1) + " --timestamps");
    // Every line after the header starts with a date, a time and two spaces.
    const std::string stamp = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  ";
    EXPECT_TRUE(std::regex_match(out[4], std::regex(stamp + name(0) + " +ok .*"))) << out[4];
    EXPECT_TRUE(std::regex_match(out[5], std::regex(stamp + name(1) + " +ok .*"))) << out[5];
    EXPECT_TRUE(std::regex_match(out[6], std::regex(stamp + "2 databases: 2 ok, 0 failed .*")))
        << out[6];
    EXPECT_EQ(r.out.find(StandinServer::password), std::string::npos);

    // --timestamps and --json together are a usage error.
    const ProgramRun json = run({"--script", "script.sql", "--timestamps", "--json"});
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(json.err, "kuzbatch: --timestamps makes lines for a log: --json prints objects for "
                        "a program, give one of them\n");
}

// With no --server, no --user, no settings file and no KUZ_PASSWORD, the run cannot connect and
// exits with status 2.
TEST_F(Kuzbatch, WithoutFlagsTheSettingsFileConnects) {
    const ProgramRun none = runProgram({KUZBATCH_PATH, "--script", "script.sql"}, folder_.path(),
                                       {{"KUZ_PASSWORD", std::nullopt}});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(startsWith(none.err, "kuzbatch: No --server and --user, and no KUZUtilSQL.INI in "))
        << none.err;

    // The settings file uses CRLF line endings. Its keys Sunucu, Kullanici, Parola and NO supply
    // the server, user, password and report year.
    writeFile(folder_ / "KUZUtilSQL.INI", "[MSSQL]\r\nSunucu=" + server_.address() +
                                              "\r\nKullanici=sa\r\nParola=" +
                                              StandinServer::password + "\r\nNO=" + year_ + "\r\n");
    const ProgramRun r = runProgram({KUZBATCH_PATH, "--report", "summary", "--databases", name(0)},
                                    folder_.path(), {{"KUZ_PASSWORD", std::nullopt}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / (name(0) + "_Ozet.xlsx"))) << r.out;
    // The report year came from the settings file.
    bool sentSummary = false;
    // The summary batch compares with LIKE against the fixture year. No --year was given, so that
    // year can only have come from NO.
    for (const std::string& b : companyBatches())
        sentSummary = sentSummary || b.find("LIKE '" + year_ + "'") != std::string::npos;
    EXPECT_TRUE(sentSummary);

    // The environment's password replaces the file's.
    const ProgramRun wrong = runProgram({KUZBATCH_PATH, "--script", "script.sql"}, folder_.path(),
                                        {{"KUZ_PASSWORD", "wrong"}});
    EXPECT_EQ(wrong.status, 2) << wrong.out;
}
