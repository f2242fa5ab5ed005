// The headless batch command's decisions without a server: its command line, the lines it
// prints for each database and the command that resumes a run.
#include "BatchJournal.h"
#include "BatchLedger.h"
#include "BatchOptions.h"
#include "HeadlessTargets.h"
#include "ResultFiles.h"
#include "Scheduler.h"
#include "support/Reports.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace Qt::StringLiterals;

// Texts in a failure message as text.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

using namespace kuz;
using kuz::test::reportNamed;

namespace {

BatchOptions parse(const QStringList& args) {
    return parseBatchOptions(args, 2026);
}

DatabaseResult result(const QString& name, Outcome outcome) {
    DatabaseResult r;
    r.database = name;
    r.outcome = outcome;
    return r;
}

} // namespace

TEST(BatchOptions, DefaultsFollowTheProgram) {
    const BatchOptions o = parse({u"--script"_s, u"a.sql"_s});
    EXPECT_TRUE(o.servers.isEmpty());
    EXPECT_FALSE(o.user);
    EXPECT_EQ(o.prefix, u"Provider=SQLOLEDB.1;Persist Security Info=False;"_s);
    EXPECT_EQ(o.pattern, u"KUZ_%_2026"_s);
    EXPECT_FALSE(o.masters);
    EXPECT_TRUE(o.databases.isEmpty());
    EXPECT_EQ(o.scriptFile, u"a.sql"_s);
    EXPECT_TRUE(o.reports.empty());
    EXPECT_EQ(o.outputDir, std::filesystem::path("."));
    EXPECT_FALSE(o.keepGoing);
    EXPECT_EQ(o.jobs, 1);
    EXPECT_FALSE(o.dryRun);
}

TEST(BatchOptions, EveryOptionIsRead) {
    const BatchOptions o = parse({u"--server"_s,
                                  u"db1\\SQLEXPRESS"_s,
                                  u"--user=ops"_s,
                                  u"--prefix"_s,
                                  u"Provider=SQLNCLI;"_s,
                                  u"--databases"_s,
                                  u"KUZ_A_2026, KUZ_B_2026,,KUZ_A_2026"_s,
                                  u"--report"_s,
                                  u"summary"_s,
                                  u"--script"_s,
                                  u"s.sql"_s,
                                  u"--year"_s,
                                  u"202%"_s,
                                  u"--output-dir"_s,
                                  u"/tmp/out"_s,
                                  u"--keep-going"_s,
                                  u"--from"_s,
                                  u"KUZ_B_2026"_s,
                                  u"--jobs"_s,
                                  u"4"_s,
                                  u"--dry-run"_s});
    EXPECT_EQ(o.servers, QStringList{u"db1\\SQLEXPRESS"_s});
    EXPECT_EQ(o.user, u"ops"_s);
    EXPECT_EQ(o.prefix, u"Provider=SQLNCLI;"_s);
    EXPECT_EQ(o.databases, (QStringList{u"KUZ_A_2026"_s, u"KUZ_B_2026"_s}));
    EXPECT_EQ(o.reports, std::set{&reportNamed(u"summary"_s)});
    EXPECT_EQ(o.year, u"202%"_s);
    EXPECT_EQ(o.outputDir, std::filesystem::path("/tmp/out"));
    EXPECT_TRUE(o.keepGoing);
    EXPECT_EQ(o.from, u"KUZ_B_2026"_s);
    EXPECT_EQ(o.jobs, 4);
    EXPECT_TRUE(o.dryRun);
    EXPECT_TRUE(writesReport(o, reportNamed(u"summary"_s)));
    EXPECT_FALSE(writesReport(o, reportNamed(u"detail"_s)));

    EXPECT_TRUE(parse({u"--help"_s}).help);
    EXPECT_TRUE(parse({u"-h"_s, u"--report"_s, u"nonsense"_s}).help);
    // --version answers whatever else the line holds, as --help does.
    EXPECT_TRUE(parse({u"--version"_s}).version);
    EXPECT_TRUE(parse({u"--report"_s, u"nonsense"_s, u"--version"_s}).version);
    EXPECT_FALSE(parse({u"--report"_s, u"both"_s}).version);
    EXPECT_TRUE(
        parse({u"--masters"_s, u"--pattern"_s, u"KUZ_%"_s, u"--report"_s, u"both"_s}).masters);
}

// Each --report value chooses its report, "both" every report of the table; the steps each
// database gets follow: a report that takes the script's place stands where the script would.
TEST(BatchOptions, ReportValuesChooseTheReportsAndTheirSteps) {
    const AssetReportKind* detailReport = &reportNamed(u"detail"_s);
    const AssetReportKind* summaryReport = &reportNamed(u"summary"_s);
    const RunStep detail = reportStep(*detailReport);
    const RunStep summary = reportStep(*summaryReport);
    const struct {
        const char* name;
        QStringList arguments;
        std::set<const AssetReportKind*> reports;
        std::vector<RunStep> steps;
    } cases[] = {
        {"script alone", {u"--script"_s, u"a.sql"_s}, {}, {RunStep::Script}},
        {"detail", {u"--report"_s, u"detail"_s}, {detailReport}, {detail}},
        {"summary", {u"--report"_s, u"summary"_s}, {summaryReport}, {summary}},
        {"summary after a script",
         {u"--script"_s, u"a.sql"_s, u"--report"_s, u"summary"_s},
         {summaryReport},
         {RunStep::Script, summary}},
        {"both", {u"--report"_s, u"both"_s}, {detailReport, summaryReport}, {detail, summary}},
    };
    for (const auto& c : cases) {
        const BatchOptions o = parse(c.arguments);
        EXPECT_EQ(o.reports, c.reports) << c.name;
        EXPECT_EQ(plannedSteps(o), c.steps) << c.name;
    }
    std::set<const AssetReportKind*> every;
    for (const AssetReportKind& kind : assetReports())
        every.insert(&kind);
    EXPECT_EQ(parse({u"--report"_s, u"both"_s}).reports, every);
}

struct UsageCase {
    const char* name;
    QStringList args;
    const char* message;
};

class UsageErrors : public testing::TestWithParam<UsageCase> {};

// A command line kuzbatch cannot act on is refused with the text to print.
TEST_P(UsageErrors, SayWhatIsWrong) {
    const UsageCase& c = GetParam();
    try {
        parse(c.args);
        ADD_FAILURE() << "accepted: " << c.args.join(u' ').toStdString();
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), c.message) << c.args.join(u' ').toStdString();
    }
}

const UsageCase usageCases[] = {
    {"NothingToDo", {}, "Nothing to do: give --script FILE or --report detail|summary|both"},
    {"UnknownReport",
     {u"--report"_s, u"all"_s},
     "--report takes detail, summary or both, not \"all\""},
    {"ScriptWithDetail",
     {u"--script"_s, u"a.sql"_s, u"--report"_s, u"detail"_s},
     "--script goes with --report summary only: the detail report takes the script's place "
     "in each database"},
    {"ScriptWithBoth",
     {u"--script"_s, u"a.sql"_s, u"--report"_s, u"both"_s},
     "--script goes with --report summary only: the detail report takes the script's place "
     "in each database"},
    {"DatabasesWithPattern",
     {u"--script"_s, u"a.sql"_s, u"--databases"_s, u"A"_s, u"--pattern"_s, u"B"_s},
     "--database, --databases and --databases-file name the targets: they take no "
     "--pattern or --masters"},
    {"DatabaseWithMasters",
     {u"--script"_s, u"a.sql"_s, u"--database"_s, u"A"_s, u"--masters"_s},
     "--database, --databases and --databases-file name the targets: they take no "
     "--pattern or --masters"},
    {"EmptyDatabaseName",
     {u"--script"_s, u"a.sql"_s, u"--database"_s, u""_s},
     "--database needs a database name"},
    {"MissingDatabasesFile",
     {u"--script"_s, u"a.sql"_s, u"--databases-file"_s, u"/nonexistent/list"_s},
     "--databases-file /nonexistent/list: No such file or directory"},
    {"NegativeTimeout",
     {u"--script"_s, u"a.sql"_s, u"--timeout"_s, u"-1"_s},
     "--timeout takes a whole number of seconds, 0 for no limit"},
    {"ResumeWithTargets",
     {u"--script"_s, u"a.sql"_s, u"--resume"_s, u"j"_s, u"--database"_s, u"A"_s},
     "--resume takes its targets from the journal: it takes no --pattern, --masters, "
     "--database(s) or --from"},
    {"ResumeWithOtherJournal",
     {u"--script"_s, u"a.sql"_s, u"--resume"_s, u"j"_s, u"--journal"_s, u"k"_s},
     "--resume writes on in the journal it reads: it takes no other --journal"},
    {"RerunUncertainAlone",
     {u"--script"_s, u"a.sql"_s, u"--rerun-uncertain"_s},
     "--rerun-uncertain goes with --resume"},
    {"MarkKeptAlone",
     {u"--script"_s, u"a.sql"_s, u"--mark-kept"_s, u"KUZ_A:2"_s},
     "--mark-kept records in a journal: it goes with --resume"},
    {"MarkNotRunWithoutABatch",
     {u"--script"_s, u"a.sql"_s, u"--resume"_s, u"j"_s, u"--mark-not-run"_s, u"KUZ_A"_s},
     "--mark-not-run takes DATABASE:N, the database and the batch that may have partly run "
     "there"},
    {"DryRunWithJournal",
     {u"--script"_s, u"a.sql"_s, u"--dry-run"_s, u"--journal"_s, u"j"_s},
     "--dry-run sends nothing: it writes no --journal"},
    {"DatabasesOnlyCommas",
     {u"--script"_s, u"a.sql"_s, u"--databases"_s, u","_s},
     "--databases needs at least one name"},
    {"ZeroJobs",
     {u"--script"_s, u"a.sql"_s, u"--jobs"_s, u"0"_s},
     "--jobs takes a whole number from 1 to 64"},
    {"WordJobs",
     {u"--script"_s, u"a.sql"_s, u"--jobs"_s, u"two"_s},
     "--jobs takes a whole number from 1 to 64"},
    {"YearWithoutReport",
     {u"--script"_s, u"a.sql"_s, u"--year"_s, u"2026"_s},
     "--year is the report year: it needs --report"},
    {"OutputDirWithoutReport",
     {u"--script"_s, u"a.sql"_s, u"--output-dir"_s, u"x"_s},
     "--output-dir is where workbooks go: it needs --report"},
    {"EmptyScript", {u"--script"_s, u""_s}, "--script needs a value"},
    {"SecondScript", {u"--script"_s, u"a.sql"_s, u"b.sql"_s}, "Unexpected argument \"b.sql\""},
    {"PasswordOption",
     {u"--script"_s, u"a.sql"_s, u"--password"_s, u"x"_s},
     "Unknown option 'password'."},
    {"ScriptTwice",
     {u"--script"_s, u"a.sql"_s, u"--script"_s, u"b.sql"_s},
     "--script is given more than once: give it once (for several databases, repeat "
     "--database)"},
    {"DatabasesTwice",
     {u"--script"_s, u"a.sql"_s, u"--databases"_s, u"A"_s, u"--databases"_s, u"B"_s},
     "--databases is given more than once: give it once (for several databases, repeat "
     "--database)"},
    {"ScriptWithoutValue", {u"--script"_s}, "Missing value after '--script'."},
    {"FromWithSeveralServers",
     {u"--script"_s, u"a.sql"_s, u"--server"_s, u"a"_s, u"--server"_s, u"b"_s, u"--from"_s, u"X"_s},
     "--from picks a place in one server's list of databases: give one --server with it"},
    {"EmptyServer",
     {u"--script"_s, u"a.sql"_s, u"--server"_s, u"a"_s, u"--server"_s, u""_s},
     "--server needs a value"},
    {"MissingServersFile",
     {u"--script"_s, u"a.sql"_s, u"--servers"_s, u"/nonexistent/servers"_s},
     "--servers /nonexistent/servers: No such file or directory"},
    {"ZeroJobsPerServer",
     {u"--script"_s, u"a.sql"_s, u"--jobs-per-server"_s, u"0"_s},
     "--jobs-per-server takes a whole number from 1 to 64"},
    {"ZeroLoginTimeout",
     {u"--script"_s, u"a.sql"_s, u"--login-timeout"_s, u"0"_s},
     "--login-timeout takes a whole number of seconds from 1 to 3600"},
    {"FromBatchZero",
     {u"--script"_s, u"a.sql"_s, u"--from-batch"_s, u"0"_s},
     "--from-batch takes the number of a batch of the script, from 1 (\"3:2\" for the second "
     "time a \"GO 2\" batch is sent)"},
    {"FromBatchThreeParts",
     {u"--script"_s, u"a.sql"_s, u"--from-batch"_s, u"1:2:3"_s},
     "--from-batch takes the number of a batch of the script, from 1 (\"3:2\" for the second "
     "time a \"GO 2\" batch is sent)"},
    {"FromBatchWithoutScript",
     {u"--report"_s, u"summary"_s, u"--from-batch"_s, u"2"_s},
     "--from-batch is a place in the script: it needs --script"},
};

INSTANTIATE_TEST_SUITE_P(BatchOptions, UsageErrors, testing::ValuesIn(usageCases),
                         [](const testing::TestParamInfo<UsageCase>& info) {
                             return std::string(info.param.name);
                         });

// Servers from repeated --server and a --servers file, in that order, each once (the same
// server twice would get each database's work twice); the new numbers and their defaults.
TEST(BatchOptions, ServersAndTheirLimits) {
    QTemporaryDir dir;
    QFile list(dir.filePath(u"servers.txt"_s));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("\xEF\xBB\xBF# company servers\r\ndb2\\SQLEXPRESS\r\n\r\n  10.0.0.3,1433  \r\n"
               "   # old\nDB1\n");
    list.close();
    const BatchOptions o =
        parse({u"--script"_s, u"a.sql"_s, u"--server"_s, u"db1"_s, u"--servers"_s, list.fileName(),
               u"--server=db2\\sqlexpress"_s, u"--jobs-per-server"_s, u"2"_s, u"--login-timeout"_s,
               u"30"_s, u"--from-batch"_s, u"3:2"_s});
    EXPECT_EQ(o.servers, (QStringList{u"db1"_s, u"db2\\sqlexpress"_s, u"10.0.0.3,1433"_s}));
    EXPECT_EQ(o.jobsPerServer, 2);
    EXPECT_EQ(o.loginTimeoutSeconds, 30);
    EXPECT_EQ(o.fromBatch, (ScriptPoint{3, 2}));
    EXPECT_EQ(o.fromBatch.text(), u"3:2"_s);

    const BatchOptions defaults = parse({u"--script"_s, u"a.sql"_s});
    EXPECT_EQ(defaults.jobsPerServer, 0);
    EXPECT_EQ(defaults.loginTimeoutSeconds, 15);
    EXPECT_TRUE(defaults.fromBatch.isStart());

    const struct {
        const char* text;
        const char* message;
    } badFiles[] = {
        {"# nothing but comments\r\n\r\n", "names no server"},
        {"db1 # the main one\n", "line 1: \"db1 # the main one\" is no server name"},
    };
    for (const auto& bad : badFiles) {
        QFile f(dir.filePath(u"bad.txt"_s));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad.text);
        f.close();
        try {
            parse({u"--script"_s, u"a.sql"_s, u"--servers"_s, f.fileName()});
            ADD_FAILURE() << bad.text;
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(bad.message), std::string::npos) << e.what();
        }
    }
}

// A database name travels exactly as given: blanks, commas and letter case included.
TEST(BatchOptions, DatabaseNamesAreTakenExactly) {
    QTemporaryDir dir;
    QFile list(dir.filePath(u"targets.txt"_s));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("\xEF\xBB\xBFKUZ_C,1_2026\r\n\r\n KUZ_D_2026\nKUZ_Ç_2026\n");
    list.close();
    const BatchOptions o =
        parse({u"--script"_s, u"a.sql"_s, u"--database"_s, u"KUZ_A,B_2026"_s, u"--database"_s,
               u" KUZ_lead_2026"_s, u"--database=KUZ_a_2026"_s, u"--database"_s, u"KUZ_A,B_2026"_s,
               u"--databases-file"_s, list.fileName(), u"--timeout"_s, u"0"_s, u"--journal"_s,
               u"run.jsonl"_s});
    EXPECT_EQ(o.databases, (QStringList{u"KUZ_A,B_2026"_s, u" KUZ_lead_2026"_s, u"KUZ_a_2026"_s,
                                        u"KUZ_C,1_2026"_s, u" KUZ_D_2026"_s, u"KUZ_Ç_2026"_s}));
    EXPECT_EQ(o.timeoutSeconds, 0);
    EXPECT_EQ(o.journal, std::filesystem::path("run.jsonl"));
    EXPECT_EQ(parse({u"--script"_s, u"a.sql"_s}).timeoutSeconds, 3600);

    const BatchOptions resumed =
        parse({u"--script"_s, u"a.sql"_s, u"--resume"_s, u"run.jsonl"_s, u"--rerun-uncertain"_s});
    EXPECT_EQ(resumed.resume, std::filesystem::path("run.jsonl"));
    EXPECT_EQ(resumed.journal, resumed.resume);
    EXPECT_TRUE(resumed.rerunUncertain);
}

// Every option the parser takes has an entry of its own in the help, at the start of a line,
// so an option added without help text fails here. The man page and the completion are checked
// against the help's options by the package and completion tests.
TEST(BatchOptions, HelpDescribesEveryOption) {
    const QString help = batchHelpText();
    const QStringList options = batchOptionNames();
    ASSERT_FALSE(options.isEmpty());
    for (const QString& option : options)
        EXPECT_TRUE(help.contains(u"\n  "_s + option + u' ')) << option.toStdString();
    for (const char* text :
         {"KUZ_PASSWORD", "Exit status", "130", "--database NAME", "--servers FILE", "default 15"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(text))) << text;
}

TEST(BatchLedger, LinesAndSummary) {
    DatabaseResult ok = result(u"KUZ_A_2026"_s, Outcome::Ok);
    ok.seconds = 0.126;
    ok.rowsAffected = 3;
    EXPECT_EQ(resultLine(ok, 12), u"KUZ_A_2026    ok             0.13 s  3 rows affected"_s);
    ok.rowsAffected = 1;
    EXPECT_EQ(resultLine(ok, 10), u"KUZ_A_2026  ok             0.13 s  1 row affected"_s);
    ok.rowsAffected = -1;
    EXPECT_EQ(resultLine(ok, 10), u"KUZ_A_2026  ok             0.13 s"_s);
    ok.workbooks = QStringList{u"/r/KUZ_A_2026_Detay.xlsx"_s, u"/r/KUZ_A_2026_Ozet.xlsx"_s};
    EXPECT_EQ(resultLine(ok, 10),
              u"KUZ_A_2026  ok             0.13 s  wrote /r/KUZ_A_2026_Detay.xlsx, "
              u"/r/KUZ_A_2026_Ozet.xlsx"_s);

    DatabaseResult failed = result(u"KUZ_B_2026"_s, Outcome::Failed);
    failed.seconds = 12.5;
    failed.message = u"Invalid object name 'X'.\r\n  Second line"_s;
    EXPECT_EQ(resultLine(failed, 10),
              u"KUZ_B_2026  failed        12.50 s  Invalid object name 'X'. Second line"_s);
    EXPECT_EQ(resultLine(result(u"C"_s, Outcome::NotReached), 3), u"C    not reached"_s);

    EXPECT_EQ(summaryLine({ok, failed, result(u"C"_s, Outcome::NotReached)}, 2.414),
              u"3 databases: 1 ok, 1 failed, 1 not reached (2.41 s)"_s);
    EXPECT_EQ(summaryLine({ok}, 0), u"1 database: 1 ok, 0 failed (0.00 s)"_s);
}

// Every outcome puts its time in the same column, "interrupted" as well as "ok"; with several
// servers the server comes first; a server that could not be reached says why.
TEST(BatchLedger, TheColumnsLineUpForEveryOutcome) {
    std::vector<DatabaseResult> rows;
    for (Outcome outcome : {Outcome::Ok, Outcome::Failed, Outcome::Interrupted}) {
        DatabaseResult r = result(u"KUZ_A_2026"_s, outcome);
        r.seconds = 1234.5;
        rows.push_back(r);
    }
    qsizetype column = -1;
    for (const DatabaseResult& r : rows) {
        const QString line = resultLine(r, 10);
        const qsizetype at = line.indexOf(u"1234.50 s"_s);
        EXPECT_GT(at, 0) << line.toStdString();
        if (column >= 0) {
            EXPECT_EQ(at, column) << line.toStdString();
        }
        column = at;
    }
    DatabaseResult a = result(u"KUZ_A_2026"_s, Outcome::Interrupted);
    a.server = u"db1"_s;
    a.message = u"the script may have partly run"_s;
    EXPECT_EQ(resultLine(a, 10, 5),
              u"db1    KUZ_A_2026  interrupted    0.00 s  the script may have partly run"_s);
    DatabaseResult down = result(QString(), Outcome::NotReached);
    down.server = u"db2\\X"_s;
    down.message = u"Cannot connect to db2\\X: Login timeout expired"_s;
    EXPECT_EQ(resultLine(down, 10, 5),
              u"db2\\X  *           not reached  Cannot connect to db2\\X: "
              u"Login timeout expired"_s);
    EXPECT_EQ(summaryLine({a, down}, 1), u"1 database: 0 ok, 0 failed, 1 interrupted; 1 server not "
                                         u"reached (1.00 s)"_s);
    EXPECT_FALSE(allDone({down}));
    EXPECT_TRUE(unfinished({down}).isEmpty()); // no database of it is known by name
}

// The outcomes of KUZ_A_2026, "KUZ B,2026" and KUZ_C_2026, and the command that resumes.
struct ResumeCase {
    const char* name;
    std::vector<Outcome> outcomes;
    QString command;
};

class ResumeCommand : public testing::TestWithParam<ResumeCase> {};

TEST_P(ResumeCommand, RunsExactlyWhatIsLeft) {
    const QStringList args{u"--pattern"_s,     u"KUZ_%_2026"_s, u"--script"_s,
                           u"my script.sql"_s, u"--from"_s,     u"KUZ_A_2026"_s};
    const QString names[] = {u"KUZ_A_2026"_s, u"KUZ B,2026"_s, u"KUZ_C_2026"_s};
    std::vector<DatabaseResult> results;
    for (size_t i = 0; i < 3; ++i)
        results.push_back(result(names[i], GetParam().outcomes[i]));
    EXPECT_EQ(resumeCommands(u"kuzbatch"_s, args, results).join(u'\n'), GetParam().command);
}

const auto ok = Outcome::Ok, failed = Outcome::Failed, notReached = Outcome::NotReached;
const ResumeCase resumeCases[] = {
    // Stopped at the failure: resume there, the earlier --from replaced.
    {"StoppedInTheMiddle",
     {ok, failed, notReached},
     u"kuzbatch --pattern KUZ_%_2026 --script 'my script.sql' --from 'KUZ B,2026'"_s},
    {"StoppedAtTheFirst",
     {failed, notReached, notReached},
     u"kuzbatch --pattern KUZ_%_2026 --script 'my script.sql' --from KUZ_A_2026"_s},
    // Kept going, or parallel jobs completed a later one: the unfinished ones only, each name
    // as it is.
    {"OneFailureBetweenDoneOnes",
     {ok, failed, ok},
     u"kuzbatch --script 'my script.sql' --database 'KUZ B,2026'"_s},
    {"TwoFailures",
     {failed, ok, failed},
     u"kuzbatch --script 'my script.sql' --database KUZ_A_2026 --database KUZ_C_2026"_s},
    {"TheLastFailed",
     {ok, ok, failed},
     u"kuzbatch --pattern KUZ_%_2026 --script 'my script.sql' --from KUZ_C_2026"_s},
    {"AllDone", {ok, ok, ok}, QString()},
};

INSTANTIATE_TEST_SUITE_P(BatchLedger, ResumeCommand, testing::ValuesIn(resumeCases),
                         [](const testing::TestParamInfo<ResumeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(BatchLedger, TheResumeCommandDropsEveryFormOfTheReplacedOptions) {
    const std::vector<DatabaseResult> split{result(u"A"_s, Outcome::Failed),
                                            result(u"B"_s, Outcome::Ok)};
    EXPECT_EQ(resumeCommands(u"/opt/kuz/kuzbatch"_s,
                             {u"--databases=A,B"_s, u"--masters"_s, u"-from=B"_s, u"--database"_s,
                              u"B"_s, u"--report"_s, u"both"_s},
                             split),
              QStringList{u"/opt/kuz/kuzbatch --report both --database A"_s});
}

// A step that was done is never repeated: a database whose script ran but whose workbook
// failed resumes with the workbook alone; one whose script was cut off by an interrupt is left
// to the user; with a journal, the journal carries on.
TEST(BatchLedger, TheResumeCommandSkipsTheStepsThatWereDone) {
    const QStringList args{u"--script"_s, u"fix.sql"_s,      u"--report"_s,
                           u"summary"_s,  u"--output-dir"_s, u"out"_s};
    DatabaseResult a = result(u"KUZ_A_2026"_s, Outcome::Failed);
    a.done = {RunStep::Script}; // its workbook could not be saved
    DatabaseResult b = result(u"KUZ_B_2026"_s, Outcome::Interrupted);
    b.uncertain = RunStep::Script;
    DatabaseResult c = result(u"KUZ_C_2026"_s, Outcome::NotReached);
    DatabaseResult d = result(u"KUZ_D_2026"_s, Outcome::Interrupted);
    d.done = {RunStep::Script};
    d.uncertain =
        reportStep(reportNamed(u"summary"_s)); // a workbook is written whole or not at all
    const std::vector<DatabaseResult> results{a, b, c, d};
    EXPECT_EQ(resumeCommands(u"kuzbatch"_s, args, results),
              (QStringList{u"kuzbatch --output-dir out --report summary --database KUZ_A_2026 "
                           u"--database KUZ_D_2026"_s,
                           u"kuzbatch --script fix.sql --report summary --output-dir out "
                           u"--database KUZ_C_2026"_s}));
    EXPECT_EQ(uncertainScripts(results), QStringList{u"KUZ_B_2026"_s});

    // The detail workbook was written, the summary one was not.
    DatabaseResult e = result(u"KUZ_E_2026"_s, Outcome::Failed);
    e.done = {reportStep(reportNamed(u"detail"_s))};
    EXPECT_EQ(resumeCommands(u"kuzbatch"_s, {u"--report"_s, u"both"_s}, {e}),
              QStringList{u"kuzbatch --report summary --database KUZ_E_2026"_s});

    EXPECT_EQ(resumeCommands(
                  u"kuzbatch"_s,
                  args + QStringList{u"--pattern"_s, u"KUZ_%"_s, u"--journal"_s, u"run.jsonl"_s},
                  results),
              QStringList{u"kuzbatch --script fix.sql --report summary --output-dir out --resume "
                          u"run.jsonl"_s});

    // The line says which steps were done.
    a.message = u"Cannot save the workbook x: No space left on device"_s;
    EXPECT_EQ(resultLine(a, 10), u"KUZ_A_2026  failed         0.00 s  (script done) Cannot save "
                                 u"the workbook x: No space left on device"_s);
}

// A failing batch of a script split at GO lines says where in the file: the line the server
// names, or the batch's lines; a script of one batch as before, moved by any GO lines before it.
TEST(BatchLedger, BatchFailuresNameTheBatchAndTheLineOfTheFile) {
    const ScriptBatch third{u"SELECT 1\nSELECT * FROM YOK\nSELECT 3\n\n"_s, 7, 1};
    const ScriptBatch only{u"SELECT * FROM YOK"_s, 3, 1};
    const struct {
        DbError error;
        const ScriptBatch& batch;
        size_t number;
        QString text;
    } cases[] = {
        {DbError("Invalid object name 'YOK'.", "42S02", 208, 2), third, 3,
         u"Invalid object name 'YOK'. (batch 3, line 8)"_s},
        {DbError("Invalid object name 'YOK'.", "42S02", 208, 0), third, 3,
         u"Invalid object name 'YOK'. (batch 3, lines 7 to 9)"_s},
        {DbError("Invalid object name 'YOK'.", "42S02", 208, 1), only, 0,
         u"Invalid object name 'YOK'. (line 3)"_s},
        {DbError("Invalid object name 'YOK'.", "42S02", 208, 0), only, 0,
         u"Invalid object name 'YOK'."_s},
        {DbError("Unexpected EOF from the server", "01000", 20017), third, 3,
         u"The connection to the server was lost while running the script in KUZ_A_2026; the "
         u"script may have partly run there (Unexpected EOF from the server)"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(batchFailure(c.error, u"KUZ_A_2026"_s, c.batch, c.number), c.text)
            << c.error.what();
    // The time of a counted batch that failed.
    const ScriptBatch counted{u"SELECT * FROM YOK"_s, 4, 3};
    EXPECT_EQ(
        batchFailure(DbError("Invalid object name 'YOK'.", "42S02", 208, 1), u"K"_s, counted, 2, 2),
        u"Invalid object name 'YOK'. (batch 2, time 2 of 3, line 4)"_s);
}

// Whether sending a failed batch again is safe: only when nothing of it can have run before the
// error, as far as its text and the error tell; unsure is no.
struct FirstStatementCase {
    const char* name;
    const char16_t* text;
    long error; // its number
    int line;   // of the batch, 0 when the driver gives none
    bool safe;
};

class FirstStatement : public testing::TestWithParam<FirstStatementCase> {};

TEST_P(FirstStatement, OnlyWhenNothingOfTheBatchCanHaveRun) {
    const FirstStatementCase& c = GetParam();
    EXPECT_EQ(failedOnTheFirstStatement(QString::fromUtf16(c.text),
                                        DbError("x", "42000", c.error, c.line)),
              c.safe);
}

INSTANTIATE_TEST_SUITE_P(
    BatchTexts, FirstStatement,
    testing::Values(
        FirstStatementCase{"TheOnlyStatement", u"\n-- look\nSELECT *\n  FROM YOK\n", 208, 0, true},
        FirstStatementCase{"AnUpdateWithItsSet", u"UPDATE T SET A = 1 WHERE B = 2", 547, 0, true},
        FirstStatementCase{"TwoStatementsNoLine", u"INSERT INTO T VALUES (1)\nSELECT * FROM YOK",
                           208, 0, false},
        FirstStatementCase{"OnTheFirstStatementsLine",
                           u"/* head */\n\nSELECT * FROM YOK\nINSERT INTO T VALUES (1)", 208, 3,
                           true},
        FirstStatementCase{"OnALaterLine", u"INSERT INTO T VALUES (1)\nSELECT * FROM YOK", 208, 2,
                           false},
        // A duplicate key ends only its statement: the INSERT after it ran.
        FirstStatementCase{"AnErrorThatLetsTheBatchGoOn",
                           u"INSERT INTO K VALUES (1)\nINSERT INTO T VALUES (1)", 2627, 1, false},
        FirstStatementCase{"TwoStatementsOnTheFirstLine",
                           u"INSERT INTO T VALUES (1); SELECT * FROM YOK\nSELECT 2", 208, 1, false},
        FirstStatementCase{"TwoWithoutASemicolon",
                           u"INSERT INTO T VALUES (1) SELECT * FROM YOK\nSELECT 2", 208, 1, false},
        FirstStatementCase{"ALoop", u"WHILE 1 = 1 INSERT INTO T VALUES (1)\nSELECT 2", 208, 1,
                           false},
        FirstStatementCase{"AProcedureCall", u"EXEC dbo.Post\nSELECT 2", 208, 1, false},
        FirstStatementCase{"ASyntaxErrorAnywhere", u"INSERT INTO T VALUES (1)\nSELEC 1", 102, 2,
                           true},
        FirstStatementCase{"ASyntaxErrorOfDynamicText",
                           u"INSERT INTO T VALUES (1)\nEXEC ('SELEC 1')", 102, 1, false},
        FirstStatementCase{"ACommentedSecondStatement",
                           u"SELECT * FROM YOK -- ; INSERT INTO T VALUES (1)", 208, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirstStatement, TransactionsOpenedAndEndedAndTextRunByTheText) {
    EXPECT_TRUE(opensATransactionFirst(u"-- start\n  begin transaction\nINSERT INTO T"_s));
    EXPECT_TRUE(opensATransactionFirst(u"/* a /* nested */ one */ BEGIN TRAN"_s));
    EXPECT_FALSE(opensATransactionFirst(u"INSERT INTO T VALUES (1)\nBEGIN TRAN"_s));
    EXPECT_TRUE(mayEndATransaction(u"INSERT INTO T VALUES (1)\ncommit tran"_s));
    EXPECT_TRUE(mayEndATransaction(u"EXEC ('ROLLBACK')"_s));
    EXPECT_FALSE(mayEndATransaction(u"INSERT INTO COMMITS VALUES (1)"_s));
    EXPECT_TRUE(mayRunOtherText(u"-- post\ndbo.PostAll 2026"_s));
    EXPECT_TRUE(mayRunOtherText(u"BEGIN TRAN\nexecute dbo.PostAll"_s));
    EXPECT_FALSE(mayRunOtherText(u"BEGIN TRAN\nINSERT INTO EXECS VALUES (1)"_s));
}

// A batch whose open transactions need no look after it: the text alone must show that it
// cannot begin, end or run anything that does, and that the script never turns implicit
// transactions on (then a plain INSERT opens one).
TEST(FirstStatement, ABatchThatCannotChangeTheOpenTransactionsNeedsNoLook) {
    const struct {
        QString text;
        bool scriptSetsImplicit;
        bool leaves;
    } cases[] = {
        {u"INSERT INTO T (v) VALUES ('one')"_s, false, true},
        {u"UPDATE T SET v = 'x' -- every row"_s, false, true},
        {u"INSERT INTO T (v) VALUES ('one')"_s, true, false},
        {u"BEGIN TRAN\nINSERT INTO T VALUES (1)"_s, false, false},
        {u"begin transaction"_s, false, false},
        {u"INSERT INTO T VALUES (1)\nCOMMIT"_s, false, false},
        {u"ROLLBACK TRAN"_s, false, false},
        {u"SAVE TRAN here"_s, false, false},
        {u"IF 1 = 1 BEGIN INSERT INTO T VALUES (1) END"_s, false, false},
        {u"EXEC dbo.PostAll"_s, false, false},
        {u"dbo.PostAll 2026"_s, false, false},
        {u"EXEC sp_executesql N'INSERT INTO T VALUES (1)'"_s, false, false},
        {u"SET IMPLICIT_TRANSACTIONS ON"_s, false, false},
        {u"SET ANSI_DEFAULTS ON"_s, false, false},
        // A word in a string or a comment counts too: the look is only saved when it is
        // plainly not needed.
        {u"INSERT INTO T (v) VALUES ('commit')"_s, false, false},
        {u"INSERT INTO T VALUES (1) /* begin */"_s, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leavesTransactionsAsTheyWere(c.text, c.scriptSetsImplicit), c.leaves)
            << c.text.toStdString();
    EXPECT_TRUE(setsImplicitTransactions(u"set implicit_transactions on"_s));
    EXPECT_FALSE(setsImplicitTransactions(u"INSERT INTO T VALUES (1)"_s));
}

TEST(BatchLedger, ShellQuoting) {
    EXPECT_EQ(shellQuoted(u"KUZ_%_2026"_s), u"KUZ_%_2026"_s);
    EXPECT_EQ(shellQuoted(u"a b"_s), u"'a b'"_s);
    EXPECT_EQ(shellQuoted(u"it's"_s), u"'it'\\''s'"_s);
    EXPECT_EQ(shellQuoted(u""_s), u"''"_s);
    EXPECT_EQ(shellQuoted(u"KUZ_AÇIK_2026"_s), u"'KUZ_AÇIK_2026'"_s);
}

// With several servers, each server's commands carry "--server" for it alone; a script that
// failed after kept batches resumes at the failing one, in a command of its own; each command
// that runs the script collects into a file of its own.
TEST(BatchLedger, TheResumeCommandsOfSeveralServersAndKeptBatches) {
    const QStringList args{u"--server"_s,     u"db1"_s,       u"--server"_s,
                           u"db2,1433"_s,     u"--script"_s,  u"fix.sql"_s,
                           u"--keep-going"_s, u"--collect"_s, u"rows.xlsx"_s};
    DatabaseResult a = result(u"KUZ_A_2026"_s, Outcome::Ok);
    a.server = u"db1"_s;
    DatabaseResult b = result(u"KUZ_B_2026"_s, Outcome::Failed);
    b.server = u"db1"_s;
    b.resumeAt = ScriptPoint{3, 1}; // batches 1 and 2 kept
    DatabaseResult c = result(u"KUZ_C_2026"_s, Outcome::Failed);
    c.server = u"db1"_s;
    c.resumeAt = ScriptPoint{2, 2}; // "GO 5": its first time kept
    DatabaseResult d = result(u"KUZ_D_2026"_s, Outcome::Ok);
    d.server = u"db1"_s;
    DatabaseResult down = result(QString(), Outcome::NotReached);
    down.server = u"db2,1433"_s;
    EXPECT_EQ(resumeCommands(u"kuzbatch"_s, args, {a, b, c, d, down}),
              (QStringList{u"kuzbatch --script fix.sql --keep-going --server db1 --from-batch 3 "
                           u"--database KUZ_B_2026 --collect rows-rest.xlsx"_s,
                           u"kuzbatch --script fix.sql --keep-going --server db1 --from-batch 2:2 "
                           u"--database KUZ_C_2026 --collect rows-rest-2.xlsx"_s,
                           u"kuzbatch --script fix.sql --keep-going --server db2,1433 "
                           u"--collect rows-rest-3.xlsx"_s}));
    // Its line says what was kept.
    b.message = u"Invalid object name 'YOK'. (batch 3, line 9)"_s;
    EXPECT_EQ(resultLine(b, 10), u"KUZ_B_2026  failed         0.00 s  (the batches before 3 kept) "
                                 u"Invalid object name 'YOK'. (batch 3, line 9)"_s);

    // The failed one and all after it, nothing kept: the first of that server's targets, so
    // the same command on that server again (no needless "--from"), the --from-batch the run
    // started at kept; "--from" when databases before it were done.
    DatabaseResult e = result(u"KUZ_E_2026"_s, Outcome::Failed);
    e.server = u"db2"_s;
    DatabaseResult f = result(u"KUZ_F_2026"_s, Outcome::NotReached);
    f.server = u"db2"_s;
    EXPECT_EQ(resumeCommands(u"kuzbatch"_s,
                             {u"--server"_s, u"db1"_s, u"--server"_s, u"db2"_s, u"--script"_s,
                              u"fix.sql"_s, u"--from-batch"_s, u"4"_s},
                             {a, e, f}),
              QStringList{u"kuzbatch --script fix.sql --from-batch 4 --server db2"_s});
    DatabaseResult done = result(u"KUZ_D_2026"_s, Outcome::Ok);
    done.server = u"db2"_s;
    EXPECT_EQ(resumeCommands(u"kuzbatch"_s,
                             {u"--server"_s, u"db1"_s, u"--server"_s, u"db2"_s, u"--script"_s,
                              u"fix.sql"_s, u"--from-batch"_s, u"4"_s},
                             {a, done, e, f}),
              QStringList{u"kuzbatch --script fix.sql --from-batch 4 --server db2 --from "
                          u"KUZ_E_2026"_s});
    // A database left with no script to run takes no --collect or --from-batch (they would be
    // refused).
    DatabaseResult g = result(u"KUZ_G_2026"_s, Outcome::Failed);
    g.done = {RunStep::Script};
    EXPECT_EQ(resumeCommands(u"kuzbatch"_s,
                             {u"--script"_s, u"s.sql"_s, u"--report"_s, u"summary"_s, u"--year"_s,
                              u"2026"_s, u"--collect"_s, u"r.csv"_s, u"--from-batch"_s, u"2"_s},
                             {g}),
              QStringList{u"kuzbatch --year 2026 --report summary --database KUZ_G_2026"_s});
}

// A batch that may have partly run is never in a resume command: the command goes on after it,
// or, when it was the script's last, runs only the steps after the script.
TEST(BatchLedger, AResumeGoesOnAfterABatchThatMayHavePartlyRun) {
    DatabaseResult a = result(u"KUZ_A_2026"_s, Outcome::Failed);
    a.partlyRun = ScriptPoint{2, 1};
    a.resumeAt = ScriptPoint{3, 1};
    DatabaseResult b = result(u"KUZ_B_2026"_s, Outcome::Failed);
    b.partlyRun = ScriptPoint{4, 2}; // the script's last: nothing of it is left
    DatabaseResult c = result(u"KUZ_C_2026"_s, Outcome::NotReached);
    const QStringList args{u"--script"_s, u"s.sql"_s, u"--report"_s, u"summary"_s};
    EXPECT_EQ(resumeCommands(u"kuzbatch"_s, args, {a, b, c}),
              (QStringList{u"kuzbatch --script s.sql --report summary --from-batch 3 --database "
                           u"KUZ_A_2026"_s,
                           u"kuzbatch --report summary --database KUZ_B_2026"_s,
                           u"kuzbatch --script s.sql --report summary --database KUZ_C_2026"_s}));
    // Without a workbook to write, B has nothing left for a command.
    EXPECT_EQ(resumeCommands(u"kuzbatch"_s, {u"--script"_s, u"s.sql"_s}, {b, c}),
              QStringList{u"kuzbatch --script s.sql --database KUZ_C_2026"_s});
    // Its line counts the batches before the one that may have partly run as kept.
    a.message = u"Invalid object name 'YOK'. (batch 2, lines 3 to 4); batch 2 may have partly "
                u"run: statements of it may have been kept"_s;
    EXPECT_TRUE(resultLine(a, 10).contains(u"(the batches before 2 kept) Invalid"_s))
        << resultLine(a, 10).toStdString();
    // Cut off by a time-out as well: left alone, and not listed as going on after it.
    a.uncertain = RunStep::Script;
    EXPECT_TRUE(partlyRunBatches({a, b}).size() == 1 &&
                partlyRunBatches({a, b})[0]->database == u"KUZ_B_2026"_s);
}

namespace {

JournalRecord journalOf(const QByteArray& text) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"run.jsonl"_s);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the journal");
    f.write(text);
    f.close();
    return readJournal(path.toStdString());
}

} // namespace

// A journal names each database's server and the batches kept; one written before servers
// were logged reads as its one server's.
TEST(BatchJournal, ReadsServersBatchesAndTheEarlierForm) {
    const JournalRecord now = journalOf(
        R"({"event":"run","resumed":false,"targets":[{"server":"db1","database":"A"},)"
        R"({"server":"db2","database":"A"}],"unreached":["db3"],"selection":{"pattern":"K%"},)"
        R"("steps":["script"],"settings":{"servers":["db1","db2","db3"]}})"
        "\n"
        R"({"event":"start","server":"db2","database":"A","step":"script"})"
        "\n"
        R"({"event":"batch","server":"db2","database":"A","batch":1,"repeat":1})"
        "\n"
        R"({"event":"batch","server":"db2","database":"A","batch":2,"repeat":3})"
        "\n"
        R"({"event":"end","server":"db2","database":"A","step":"script","outcome":"failed"})"
        "\n"
        R"({"event":"run","resumed":true,"targets":[{"server":"db3","database":"B"}],)"
        R"("steps":["script"],"settings":{"servers":["db1","db2","db3"]}})"
        "\n");
    using State = JournalRecord::StepState;
    EXPECT_EQ(now.state({u"db1"_s, u"A"_s}, RunStep::Script), State::NotStarted);
    EXPECT_EQ(now.state({u"db2"_s, u"A"_s}, RunStep::Script), State::Failed);
    EXPECT_EQ(now.lastBatchKept({u"db2"_s, u"A"_s}), (ScriptPoint{2, 3}));
    EXPECT_FALSE(now.lastBatchKept({u"db1"_s, u"A"_s}));
    // The resume that reached db3 added its targets.
    EXPECT_EQ(now.targetsOf(u"db3"_s), QStringList{u"B"_s});
    EXPECT_TRUE(now.unreached.isEmpty());
    EXPECT_EQ(now.selection[u"pattern"_s], u"K%"_s);

    const JournalRecord earlier =
        journalOf(R"({"event":"run","resumed":false,"targets":["A","B"],"steps":["script"],)"
                  R"("settings":{"server":"db1","transaction":false}})"
                  "\n"
                  R"({"event":"start","database":"A","step":"script"})"
                  "\n"
                  R"({"event":"end","database":"A","step":"script","outcome":"ok"})"
                  "\n");
    EXPECT_EQ(earlier.targetsOf(u"db1"_s), (QStringList{u"A"_s, u"B"_s}));
    EXPECT_EQ(earlier.state({u"db1"_s, u"A"_s}, RunStep::Script), State::Done);
    // Its settings read as a run over that one server, so the same command resumes it.
    EXPECT_TRUE(settingsThatDiffer(earlier, QJsonObject{{u"servers"_s, QJsonArray{u"db1"_s}},
                                                        {u"transaction"_s, false}})
                    .isEmpty());
    EXPECT_EQ(settingsThatDiffer(earlier, QJsonObject{{u"servers"_s, QJsonArray{u"db9"_s}},
                                                      {u"transaction"_s, false}}),
              QStringList{u"servers db9 (the journal's: db1)"_s});
}

// Connections log their databases at once: the starts share flushes, the batches and ends
// are left to the flusher. Every line stays whole, and the journal reads back each
// database's steps and batches.
TEST(BatchJournal, ConnectionsLoggingAtOnceLeaveEveryLineWhole) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath(u"run.jsonl"_s).toStdString();
    constexpr int connections = 8, each = 40;
    std::vector<JournalTarget> targets;
    for (int c = 0; c < connections; ++c)
        for (int i = 0; i < each; ++i)
            targets.push_back({u"db%1"_s.arg(c), u"KUZ_%1_2026"_s.arg(i)});
    {
        BatchJournal journal(file);
        journal.runStarted(targets, {}, {}, {RunStep::Script}, {}, false);
        std::vector<std::jthread> running;
        for (int c = 0; c < connections; ++c)
            running.emplace_back([&, c] {
                for (int i = 0; i < each; ++i) {
                    const JournalTarget& t = targets[static_cast<size_t>(c * each + i)];
                    journal.stepStarted(t, RunStep::Script);
                    journal.batchKept(t, {1, 1});
                    journal.stepEnded(t, RunStep::Script, i % 2 == 0,
                                      i % 2 == 0 ? QString() : u"failed"_s);
                }
            });
    }
    const JournalRecord record = readJournal(file);
    EXPECT_EQ(record.targets, targets);
    for (size_t i = 0; i < targets.size(); ++i) {
        const bool ok = i % each % 2 == 0;
        EXPECT_EQ(record.state(targets[i], RunStep::Script),
                  ok ? JournalRecord::StepState::Done : JournalRecord::StepState::Failed)
            << targets[i].database.toStdString();
        EXPECT_EQ(record.lastBatchKept(targets[i]), (ScriptPoint{1, 1}));
    }
}

// The run's line is JSON as Qt writes it (keys in order, its escapes), with every target, also
// one whose name holds quotes, a backslash, a line break or a letter beyond ASCII, and with
// the selection and settings around the list of targets.
TEST(BatchJournal, TheRunLineListsEveryTargetAsJsonWritesIt) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath(u"run.jsonl"_s).toStdString();
    const std::vector<JournalTarget> targets = {{u"db1"_s, u"KUZ_A_2026"_s},
                                                {u"db\\1"_s, u"KUZ \"B\"\n_2026"_s},
                                                {u"db2"_s, u"KUZ_Ç_2026"_s}};
    const QJsonObject selection{{u"pattern"_s, u"\"targets\":[]"_s}, {u"targets"_s, QJsonArray()}};
    {
        BatchJournal journal(file);
        journal.runStarted(targets, {u"db3"_s}, selection, {RunStep::Script},
                           {{u"servers"_s, QJsonArray{u"db1"_s, u"db2"_s, u"db3"_s}}}, false,
                           u"/srv/rows.csv"_s);
    }
    QFile in(QString::fromStdString(file.string()));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray line = in.readLine().chopped(1);
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(QJsonDocument(o).toJson(QJsonDocument::Compact), line);
    QJsonArray written;
    for (const JournalTarget& t : targets)
        written.append(QJsonObject{{u"server"_s, t.server}, {u"database"_s, t.database}});
    EXPECT_EQ(o[u"targets"_s].toArray(), written);
    EXPECT_EQ(o[u"selection"_s].toObject(), selection);
    EXPECT_EQ(readJournal(file).targets, targets);

    QFile empty(dir.filePath(u"none.jsonl"_s));
    {
        BatchJournal journal(empty.fileName().toStdString());
        journal.runStarted({}, {}, {}, {RunStep::Script}, {}, false);
    }
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(empty.readLine())[u"targets"_s].toArray().isEmpty());
}

// The names journals store for the steps: each reads back as its step, and a report's step
// as that report's.
TEST(BatchJournal, StepNamesReadBackAsTheirSteps) {
    const struct {
        const char16_t* name;
        RunStep step;
    } cases[] = {
        {u"use", RunStep::Use},
        {u"script", RunStep::Script},
        {u"detail workbook", reportStep(reportNamed(u"detail"_s))},
        {u"summary workbook", reportStep(reportNamed(u"summary"_s))},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(stepName(c.step), name);
        EXPECT_EQ(journalStep(name), c.step) << name.toStdString();
    }
    EXPECT_FALSE(journalStep(u"Script"_s));
    EXPECT_FALSE(journalStep(u"workbook"_s));
}

// A file that is no journal, or holds no whole record of a run, is refused saying what is
// wrong and what to do.
TEST(BatchJournal, AFileThatIsNoJournalIsRefusedSayingWhatToDo) {
    const struct {
        const char* name;
        QByteArray text;
        const char* says;
    } cases[] = {
        {"a CSV file", "Database,N\r\nKUZ_A_2026,5\r\n",
         "it is not a journal kuzbatch wrote: its first line is not the record of a run. Give "
         "--resume the file that --journal wrote, or start the run anew with --journal"},
        {"JSON of another program", "{\"level\":\"info\",\"msg\":\"x\"}\n{}\n",
         "it is not a journal kuzbatch wrote: its first line is not the record of a run."},
        {"an empty file", "",
         "it holds no complete record of a run (was the run stopped as it "
         "began?). Start the run anew with --journal"},
        {"a run record cut off", "{\"event\":\"run\",\"targ",
         "it holds no complete record of a run"},
        {"a line changed by hand",
         "{\"event\":\"run\",\"targets\":[],\"steps\":[]}\nnot json\n{}\n",
         "line 2 is not a journal entry; was the file changed by hand?"},
        // Fields of the wrong kind would otherwise read as a default: batch 0 (the whole
        // script sent again), a step failed, a run with no targets.
        {"a batch number that is no number",
         "{\"event\":\"run\",\"targets\":[],\"steps\":[]}\n"
         "{\"event\":\"batch\",\"server\":\"db1\",\"database\":\"A\",\"batch\":\"2\"}\n",
         "line 2 is not a journal entry; was the file changed by hand?"},
        {"a batch numbered 0",
         "{\"event\":\"run\",\"targets\":[],\"steps\":[]}\n\n"
         "{\"event\":\"batch\",\"server\":\"db1\",\"database\":\"A\",\"batch\":0}\n",
         "line 3 is not a journal entry; was the file changed by hand?"},
        {"an outcome neither ok nor failed",
         "{\"event\":\"run\",\"targets\":[],\"steps\":[]}\n"
         "{\"event\":\"end\",\"server\":\"db1\",\"database\":\"A\",\"step\":\"script\","
         "\"outcome\":\"OK\"}\n",
         "line 2 is not a journal entry; was the file changed by hand?"},
        {"a resumed run whose targets are no list",
         "{\"event\":\"run\",\"targets\":[],\"steps\":[]}\n"
         "{\"event\":\"run\",\"resumed\":true,\"targets\":\"B\",\"steps\":[]}\n",
         "line 2 is not a journal entry; was the file changed by hand?"},
    };
    for (const auto& c : cases) {
        try {
            journalOf(c.text);
            ADD_FAILURE() << c.name;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

// --output-each's file names: each part only where it tells something, the same name for the
// same result set of the same send, and never a path out of the folder.
TEST(ResultFiles, NamesTellTheServerDatabaseBatchTimeAndResultSet) {
    const struct {
        QString server;
        QString database;
        int batch, time, result;
        QString name;
    } cases[] = {
        {{}, u"KUZ_A_2026"_s, 0, 0, 1, u"KUZ_A_2026.csv"_s},
        {{}, u"KUZ_A_2026"_s, 0, 0, 2, u"KUZ_A_2026.r2.csv"_s},
        {{}, u"KUZ_A_2026"_s, 3, 0, 1, u"KUZ_A_2026.b3.csv"_s},
        {{}, u"KUZ_A_2026"_s, 3, 2, 4, u"KUZ_A_2026.b3.t2.r4.csv"_s},
        {u"db1,1433"_s, u"KUZ_A_2026"_s, 0, 0, 1, u"db1,1433_KUZ_A_2026.csv"_s},
        {u"db1\\SQL"_s, u"../x"_s, 0, 0, 1, u"db1_SQL_.._x.csv"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resultFileName(c.server, c.database, c.batch, c.time, c.result), c.name);
}
