// Script text rules and script files, without a window.
#include "DatabaseRun.h"
#include "DbError.h"
#include "PreparedStatements.h"
#include "ScriptBatches.h"
#include "ScriptFile.h"
#include "ScriptText.h"
#include "TableList.h"
#include "support/CaseName.h"
#include "support/Reports.h"
#include "support/TestFolders.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

namespace {

struct AppendCase {
    const char* name;
    const char* text;
    const char* line;
    const char* expected;
};

void PrintTo(const AppendCase& c, std::ostream* os) {
    *os << c.name;
}

const AppendCase appendCases[] = {
    {"empty_memo", "", "SELECT 1", "SELECT 1\r\n"},
    {"after_a_line_break", "A\r\n", "B", "A\r\nB\r\n"},
    {"after_an_unfinished_line", "A", "B", "A\r\nB"},
    {"empty_line_after_an_unfinished_one", "A\r\nB", "", "A\r\nB\r\n"},
    {"empty_line_into_an_empty_memo", "", "", "\r\n"},
};

} // namespace

class AppendLine : public testing::TestWithParam<AppendCase> {};

TEST_P(AppendLine, FollowsTheMemosRule) {
    const AppendCase& c = GetParam();
    EXPECT_EQ(appendLine(QString::fromUtf8(c.text), QString::fromUtf8(c.line)),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(ScriptText, AppendLine, testing::ValuesIn(appendCases),
                         caseName<AppendCase>);

TEST(ScriptText, EveryLineBreakBecomesCrLf) {
    EXPECT_EQ(withCrLf(QStringLiteral("a\nb\rc\r\nd\n\re")),
              QStringLiteral("a\r\nb\r\nc\r\nd\r\n\r\ne"));
    EXPECT_EQ(withCrLf(QString()), QString());
}

TEST(ScriptText, EveryLineBreakBecomesLf) {
    EXPECT_EQ(withPlainBreaks(u"a\nb\rc\r\nd\n\re\u2029f"_s), u"a\nb\nc\nd\n\ne\nf"_s);
}

namespace {

struct EncodingCase {
    const char* name;
    ScriptEncoding encoding;
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

const EncodingCase encodingCases[] = {{"cp1254", ScriptEncoding::Cp1254},
                                      {"utf8", ScriptEncoding::Utf8},
                                      {"utf8_with_mark", ScriptEncoding::Utf8Bom},
                                      {"utf16le", ScriptEncoding::Utf16Le},
                                      {"utf16be", ScriptEncoding::Utf16Be}};

} // namespace

class ScriptEncodings : public testing::TestWithParam<EncodingCase> {};

TEST_P(ScriptEncodings, AreRecognisedAndWrittenBack) {
    const QString turkish = QStringLiteral("SELECT 'ĞÜŞİÖÇ ğüşıöç'\r\nGO");
    const QByteArray bytes = encodeScript(turkish, GetParam().encoding);
    const Script back = decodeScript(bytes);
    EXPECT_EQ(back.text, turkish);
    EXPECT_EQ(back.encoding, GetParam().encoding);
    EXPECT_EQ(encodeScript(back.text, back.encoding), bytes);
}

INSTANTIATE_TEST_SUITE_P(ScriptFile, ScriptEncodings, testing::ValuesIn(encodingCases),
                         caseName<EncodingCase>);

// A file whose text starts with U+FEFF after its byte-order mark (two marks) keeps the second
// one: each Save would otherwise drop one more.
TEST(ScriptFile, ASecondByteOrderMarkIsText) {
    const QString text = QStringLiteral("\uFEFFSELECT 1");
    for (ScriptEncoding encoding :
         {ScriptEncoding::Utf8Bom, ScriptEncoding::Utf16Le, ScriptEncoding::Utf16Be}) {
        const Script back = decodeScript(encodeScript(text, encoding));
        EXPECT_EQ(back.text, text) << static_cast<int>(encoding);
        EXPECT_EQ(back.encoding, encoding);
    }
}

TEST(ScriptFile, Windows1254IsWrittenAsWindowsWritesItAndIsTheDefault) {
    // Windows-1254 bytes as the Windows program writes them.
    EXPECT_EQ(encodeScript(QStringLiteral("ğŞı"), ScriptEncoding::Cp1254),
              QByteArray("\xF0\xDE\xFD"));
    // Plain ASCII stays Windows-1254, the default.
    EXPECT_EQ(decodeScript("SELECT 1").encoding, ScriptEncoding::Cp1254);
}

namespace {

struct OpeningCase {
    const char* name;
    std::string bytes;
    QString text;
};

void PrintTo(const OpeningCase& c, std::ostream* os) {
    *os << c.name;
}

const OpeningCase openingCases[] = {
    {"empty", "", QString()},
    {"lf", "A\nB\n", QStringLiteral("A\r\nB\r\n")},
    {"cr", "A\rB", QStringLiteral("A\r\nB")},
    {"crlf", "A\r\nB", QStringLiteral("A\r\nB")},
    {"zero_byte", std::string("A\0B", 3), QStringView(u"A\u0000B", 3).toString()},
};

} // namespace

class ScriptOpening : public testing::TestWithParam<OpeningCase> {};

TEST_P(ScriptOpening, NormalisesLineBreaksAndKeepsZeroBytes) {
    TempFolder dir;
    writeFile(dir / "s.sql", GetParam().bytes);
    EXPECT_EQ(readScript(dir / "s.sql").text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(ScriptFile, ScriptOpening, testing::ValuesIn(openingCases),
                         caseName<OpeningCase>);

TEST(ScriptFile, ACrLfScriptComesBackByteForByte) {
    TempFolder dir;
    const std::string bytes = "USE KUZ_A_2024\r\nUPDATE T SET A = '\xF0\xFE'\r\n\r\nGO";
    writeFile(dir / "a.sql", bytes);
    const Script s = readScript(dir / "a.sql");
    writeScript(dir / "b.sql", s.text, s.encoding);
    EXPECT_EQ(readFile(dir / "b.sql"), bytes);
    writeScript(dir / "empty.sql", QString(), ScriptEncoding::Cp1254);
    EXPECT_EQ(std::filesystem::file_size(dir / "empty.sql"), 0u);
}

TEST(ScriptFile, FailuresNameThePathAndLeaveTheOldFile) {
    TempFolder dir;
    const auto missing = dir / "yok.sql";
    try {
        readScript(missing);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing.string());
    }
    writeFile(dir / "old.sql", "old text");
    {
        ImmutableFolder locked(dir.path());
        try {
            writeScript(dir / "old.sql", QStringLiteral("new"), ScriptEncoding::Cp1254);
            FAIL();
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + (dir / "old.sql").string());
        }
    }
    EXPECT_EQ(readFile(dir / "old.sql"), "old text");
    // A character the code page cannot hold is refused, not replaced.
    EXPECT_THROW(writeScript(dir / "old.sql", QStringLiteral("漢"), ScriptEncoding::Cp1254),
                 std::runtime_error);
    EXPECT_EQ(readFile(dir / "old.sql"), "old text");
}

TEST(ScriptFile, ANameWithoutExtensionGetsSql) {
    EXPECT_EQ(withDefaultExtension(QStringLiteral("/t/betik")), QStringLiteral("/t/betik.SQL"));
    EXPECT_EQ(withDefaultExtension(QStringLiteral("/t/betik.txt")), QStringLiteral("/t/betik.txt"));
    EXPECT_EQ(withDefaultExtension(QStringLiteral("/t.d/betik")), QStringLiteral("/t.d/betik.SQL"));
}

// A window stand-in for the database run: records every call in order.
class FakeRunTarget : public DatabaseRunTarget {
public:
    struct Item {
        QString name;
        bool checked;
    };
    std::vector<Item> items;
    QString script = QStringLiteral("UPDATE T SET A = 1");
    bool detail = false, summary = false, withScript = true;
    QString failOn;                     // a command that throws
    std::optional<DbError> serverError; // what it throws, when not a plain failure
    int leftOpen = 0;                   // transactions the script leaves open
    int transactions = 0;
    QStringList calls;
    QString status = QStringLiteral("önce");
    QString current = QStringLiteral("master");
    bool busy = false;

    int itemCount() const override { return static_cast<int>(items.size()); }
    QString itemText(int i) const override { return items[static_cast<size_t>(i)].name; }
    bool isChecked(int i) const override { return items[static_cast<size_t>(i)].checked; }
    void uncheck(int i) override { items[static_cast<size_t>(i)].checked = false; }
    bool hasScript() const override { return withScript; }
    QString scriptText() const override { return script; }
    void useDatabase(const QString& database) override {
        send(useStatement(database));
        current = database;
    }
    void runScript(const QString& text) override {
        transactions += leftOpen;
        send(text);
    }
    void send(const QString& text) {
        calls << text;
        if (text == failOn && serverError)
            throw *serverError;
        if (text == failOn)
            throw std::runtime_error("failed");
    }
    int openTransactions() override { return transactions; }
    void rollbackTransactions() override {
        calls << u"ROLLBACK"_s;
        transactions = 0;
    }
    bool reportBox(const AssetReportKind& report) const override {
        return &report == &reportNamed(u"detail"_s) ? detail : summary;
    }
    void writeReport(const AssetReportKind& report) override {
        // A report leaves its statement in the memo.
        const bool isDetail = &report == &reportNamed(u"detail"_s);
        calls << (isDetail ? u"detail"_s : u"summary"_s);
        script = isDetail ? u"DETAIL STATEMENT"_s : u"SUMMARY STATEMENT"_s;
    }
    QString currentDatabase() const override { return current; }
    void setStatusText(const QString& text) override { status = text; }
    void showProgress(int done, int total, const QString& database) override {
        calls << QStringLiteral("progress %1/%2 %3").arg(done).arg(total).arg(database);
    }
    void setBusyCursor() override { busy = true; }
    void setDefaultCursor() override { busy = false; }

    QStringList marks() const {
        QStringList out;
        for (const Item& i : items)
            out << (i.checked ? u"x"_s : u"-"_s);
        return out;
    }
};

namespace {

struct BoxesCase {
    const char* name;
    bool detail, summary, withScript;
    QStringList calls;
};

void PrintTo(const BoxesCase& c, std::ostream* os) {
    *os << c.name;
}

const BoxesCase boxesCases[] = {
    {"script",
     false,
     false,
     true,
     {u"progress 0/2 a"_s, u"USE [a]"_s, u"SCRIPT"_s, u"progress 1/2 b"_s, u"USE [b]"_s,
      u"SCRIPT"_s}},
    {"detail_in_place_of_the_script",
     true,
     false,
     true,
     {u"progress 0/2 a"_s, u"USE [a]"_s, u"detail"_s, u"progress 1/2 b"_s, u"USE [b]"_s,
      u"detail"_s}},
    // The script runs as it stood in the first database; the next runs what the summary
    // report left in the memo.
    {"script_then_summary",
     false,
     true,
     true,
     {u"progress 0/2 a"_s, u"USE [a]"_s, u"SCRIPT"_s, u"summary"_s, u"progress 1/2 b"_s,
      u"USE [b]"_s, u"SUMMARY STATEMENT"_s, u"summary"_s}},
    {"detail_and_summary",
     true,
     true,
     true,
     {u"progress 0/2 a"_s, u"USE [a]"_s, u"detail"_s, u"summary"_s, u"progress 1/2 b"_s,
      u"USE [b]"_s, u"detail"_s, u"summary"_s}},
    // A run without a script (reports only) leaves the script step out.
    {"summary_without_a_script",
     false,
     true,
     false,
     {u"progress 0/2 a"_s, u"USE [a]"_s, u"summary"_s, u"progress 1/2 b"_s, u"USE [b]"_s,
      u"summary"_s}},
    {"nothing_but_use",
     false,
     false,
     false,
     {u"progress 0/2 a"_s, u"USE [a]"_s, u"progress 1/2 b"_s, u"USE [b]"_s}},
};

} // namespace

class RunBoxes : public testing::TestWithParam<BoxesCase> {};

TEST_P(RunBoxes, DecideWhatEachDatabaseGets) {
    const BoxesCase& c = GetParam();
    FakeRunTarget t;
    t.items = {{u"a"_s, true}, {u"skip"_s, false}, {u"b"_s, true}};
    t.script = u"SCRIPT"_s;
    t.detail = c.detail;
    t.summary = c.summary;
    t.withScript = c.withScript;
    runOverDatabases(t);
    EXPECT_EQ(t.calls, c.calls);
    EXPECT_EQ(t.marks(), (QStringList{u"-"_s, u"-"_s, u"-"_s}));
    EXPECT_EQ(t.status, u"b"_s);
    EXPECT_FALSE(t.busy);
}

INSTANTIATE_TEST_SUITE_P(DatabaseRun, RunBoxes, testing::ValuesIn(boxesCases), caseName<BoxesCase>);

// Each report of the table alone: its step is the report's own, and it stands where the
// script stands when the report takes the script's place, after the script otherwise.
TEST(DatabaseRun, EveryReportHasItsStepInItsPlace) {
    for (const AssetReportKind& kind : assetReports()) {
        const RunStep step = reportStep(kind);
        EXPECT_EQ(stepReport(step), &kind);
        const auto only = [&](const AssetReportKind& r) { return &r == &kind; };
        const std::vector<RunStep> expected =
            kind.replacesScript ? std::vector<RunStep>{RunStep::Use, step}
                                : std::vector<RunStep>{RunStep::Use, RunStep::Script, step};
        EXPECT_EQ(runSteps(only), expected) << kind.optionValue.toStdString();
    }
    EXPECT_FALSE(stepReport(RunStep::Use));
    EXPECT_FALSE(stepReport(RunStep::Script));
}

TEST(DatabaseRun, NothingCheckedSendsNothing) {
    for (const std::vector<FakeRunTarget::Item>& items :
         {std::vector<FakeRunTarget::Item>{}, {{u"a"_s, false}, {u"b"_s, false}}}) {
        FakeRunTarget t;
        t.items = items;
        runOverDatabases(t);
        EXPECT_TRUE(t.calls.isEmpty());
        EXPECT_EQ(t.status, u"önce"_s);
        EXPECT_FALSE(t.busy);
    }
}

TEST(DatabaseRun, AFailureKeepsTheMarksFromThereAndTheNextRunResumes) {
    FakeRunTarget t;
    t.items = {{u"a"_s, true}, {u"b"_s, true}, {u"c"_s, true}};
    t.failOn = u"USE [b]"_s;
    EXPECT_THROW(runOverDatabases(t), std::runtime_error);
    EXPECT_EQ(t.marks(), (QStringList{u"-"_s, u"x"_s, u"x"_s}));
    EXPECT_EQ(t.status, u"a"_s); // the last database that completed
    EXPECT_TRUE(t.busy);         // the window's timer resets the cursor

    // The script fails in b this time, after its USE.
    t.failOn = t.script;
    t.calls.clear();
    EXPECT_THROW(runOverDatabases(t), std::runtime_error);
    EXPECT_EQ(t.calls, (QStringList{u"progress 0/2 b"_s, u"USE [b]"_s, t.script}));
    EXPECT_EQ(t.marks(), (QStringList{u"-"_s, u"x"_s, u"x"_s}));

    t.failOn.clear();
    t.calls.clear();
    runOverDatabases(t);
    EXPECT_EQ(t.calls.first(), u"progress 0/2 b"_s);
    EXPECT_EQ(t.marks(), (QStringList{u"-"_s, u"-"_s, u"-"_s}));
    EXPECT_EQ(t.status, u"c"_s);
}

// Where the failed script may have kept something (batches before the failing one), the
// database leaves the run unchecked, so that the next run does not send it there again; the run
// still stops at it, and the failure keeps its numbers and says what was kept.
TEST(DatabaseRun, ADatabaseWhereTheFailedScriptKeptSomethingIsUnchecked) {
    struct Keeping : FakeRunTarget {
        QString keptOfFailedScript() const override { return u"The batches before 2 were kept"_s; }
    } t;
    t.items = {{u"a"_s, true}, {u"b"_s, true}, {u"c"_s, true}};
    t.failOn = t.script;
    t.serverError = DbError("Invalid object name 'T'.", "42S02", 208);
    try {
        runOverDatabases(t);
        ADD_FAILURE() << "the run went through";
    } catch (const DbError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  u"Invalid object name 'T'.\nThe batches before 2 were kept"_s);
        EXPECT_EQ(e.nativeError, 208);
    }
    EXPECT_EQ(t.marks(), (QStringList{u"-"_s, u"x"_s, u"x"_s}));
    EXPECT_EQ(t.status, u"önce"_s); // no database completed

    t.failOn.clear();
    t.calls.clear();
    runOverDatabases(t);
    EXPECT_EQ(t.calls.first(), u"progress 0/2 b"_s);
}

// A transaction the script leaves open would be lost when the connection ends, after the
// database was counted as done: it is rolled back at once, and the database fails and keeps
// its mark, whether the script itself succeeded or failed.
TEST(DatabaseRun, AScriptThatLeavesATransactionOpenFailsItsDatabase) {
    for (const bool scriptFails : {false, true}) {
        FakeRunTarget t;
        t.items = {{u"a"_s, true}, {u"b"_s, true}};
        t.leftOpen = 1;
        if (scriptFails)
            t.failOn = t.script;
        try {
            runOverDatabases(t);
            ADD_FAILURE() << "the run went through";
        } catch (const std::runtime_error& e) {
            const QString expected =
                scriptFails
                    ? u"failed\nThe transaction the script opened in a was rolled back."_s
                    : u"The script left a transaction open in a; it was rolled back, and nothing "
                      u"the script did inside it was kept"_s;
            EXPECT_EQ(QString::fromUtf8(e.what()), expected);
        }
        EXPECT_EQ(t.calls,
                  (QStringList{u"progress 0/2 a"_s, u"USE [a]"_s, t.script, u"ROLLBACK"_s}));
        EXPECT_EQ(t.transactions, 0);
        EXPECT_EQ(t.marks(), (QStringList{u"x"_s, u"x"_s}));
    }
}

// A server error reaches the window or kuzbatch as a DbError with its SQLSTATE, number and line,
// its text saying once where it happened.
TEST(DatabaseRun, AServerErrorKeepsItsNumbersAndIsPlacedOnce) {
    const DbError server("Invalid object name 'YOK'.", "42S02", 208, 2);
    const struct {
        const char* name;
        DbError thrown;
        int leftOpen;
        QString text;
    } cases[] = {
        {"AsTheServerSaidIt", server, 0, u"Invalid object name 'YOK'. (line 2)"_s},
        {"WithItsTransactionRolledBack", server, 1,
         u"Invalid object name 'YOK'. (line 2)\nThe transaction the script opened in a was "
         u"rolled back."_s},
        {"AlreadyPlacedBelow", server.placedAs("batch 3 of the script failed in a"), 0,
         u"batch 3 of the script failed in a"_s},
    };
    for (const auto& c : cases) {
        FakeRunTarget t;
        t.items = {{u"a"_s, true}};
        t.failOn = t.script;
        t.serverError = c.thrown;
        t.leftOpen = c.leftOpen;
        try {
            runOverDatabases(t);
            ADD_FAILURE() << c.name << ": the run went through";
        } catch (const DbError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.text) << c.name;
            EXPECT_EQ(e.sqlState, "42S02") << c.name;
            EXPECT_EQ(e.nativeError, 208) << c.name;
            EXPECT_EQ(e.line, 2) << c.name;
            EXPECT_TRUE(e.placed) << c.name;
        }
    }
}

// The steps each database goes through, as the headless run's journal hears them.
TEST(DatabaseRun, TheObserverHearsEveryStepStartAndEnd) {
    struct Recorder : RunObserver {
        QStringList heard;
        static QString name(RunStep step) {
            if (const AssetReportKind* report = stepReport(step))
                return report->optionValue;
            return step == RunStep::Use ? u"use"_s : u"script"_s;
        }
        void stepStarting(const QString& database, RunStep step) override {
            heard << QStringLiteral("start %1 %2").arg(database, name(step));
        }
        void stepDone(const QString& database, RunStep step) override {
            heard << QStringLiteral("done %1 %2").arg(database, name(step));
        }
    } recorder;
    FakeRunTarget t;
    t.items = {{u"a"_s, true}, {u"b"_s, true}};
    t.summary = true;
    t.failOn = u"SUMMARY STATEMENT"_s; // b runs what a's summary report left in the memo
    EXPECT_THROW(runOverDatabases(t, &recorder), std::runtime_error);
    EXPECT_EQ(recorder.heard,
              (QStringList{u"start a use"_s, u"done a use"_s, u"start a script"_s,
                           u"done a script"_s, u"start a summary"_s, u"done a summary"_s,
                           u"start b use"_s, u"done b use"_s, u"start b script"_s}));
}

// A failure's text says where and what: the script's line when the driver gives it, and a lost
// connection as such.
struct FailureCase {
    const char* name;
    DbError error;
    bool script;
    QString text;
};

class RunFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(RunFailures, SayWhereAndWhat) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(scriptFailure(c.error, u"KUZ_A_2026"_s, c.script), c.text);
}

const FailureCase failureCases[] = {
    {"ServerErrorWithItsLine", DbError("Invalid object name 'YOK'.", "42S02", 208, 2), true,
     u"Invalid object name 'YOK'. (line 2)"_s},
    {"ServerErrorWithoutALine", DbError("Invalid object name 'YOK'.", "42S02", 208, 0), true,
     u"Invalid object name 'YOK'."_s},
    {"FreeTdsLostTheConnection", DbError("Unexpected EOF from the server", "01000", 20017), true,
     u"The connection to the server was lost while running the script in KUZ_A_2026; the "
     u"script may have partly run there (Unexpected EOF from the server)"_s},
    {"LinkFailureOnUse", DbError("Communication link failure", "08S01", 0), false,
     u"The connection to the server was lost while switching to KUZ_A_2026 (Communication "
     u"link failure)"_s},
};

INSTANTIATE_TEST_SUITE_P(DatabaseRun, RunFailures, testing::ValuesIn(failureCases),
                         caseName<FailureCase>);

TEST(DatabaseRun, TheScriptIsReadAnewForEachDatabase) {
    // A target whose memo changes between databases, as an edit by a report would.
    struct Changing : FakeRunTarget {
        mutable int reads = 0;
        QString scriptText() const override { return QStringLiteral("S%1").arg(++reads); }
    } t;
    t.items = {{u"a"_s, true}, {u"b"_s, true}};
    runOverDatabases(t);
    EXPECT_TRUE(t.calls.contains(u"S1"_s));
    EXPECT_TRUE(t.calls.contains(u"S2"_s));
}

TEST(DatabaseRun, UseBracketsTheName) {
    EXPECT_EQ(useStatement(u"KUZ_A_2024"_s), u"USE [KUZ_A_2024]"_s);
    EXPECT_EQ(useStatement(u"KUZ A]B"_s), u"USE [KUZ A]]B]"_s);
}

TEST(PreparedStatements, TheTextsExactly) {
    EXPECT_EQ(eLedgerSettingsStatement(),
              u"SELECT * FROM SABITLER WHERE SABITMODUL='22' AND SABITKONU>='38' ORDER BY "
              u"SABITKONU "_s);
    EXPECT_EQ(eInvoiceSettingsStatement(),
              u"SELECT * FROM SABITLER WHERE SABITMODUL='25' AND SABITKONU>='40' ORDER BY "
              u"SABITKONU "_s);
    const QString head = u" SELECT MUHHAREVRAKTAR,MUHHAREVRAKNO,MUHHARMUHKOD,MUHHARACIKLAMA,"
                         u"MUHHARBATIPI,MUHHARBELTUR,MUHHARTUTAR FROM MUHHAR WHERE MUHHARREFNO='"_s;
    const QString tail = u"' GROUP BY MUHHAREVRAKTAR,MUHHAREVRAKNO,MUHHARMUHKOD,MUHHARACIKLAMA,"
                         u"MUHHARBATIPI,MUHHARBELTUR,MUHHARTUTAR  ORDER BY MUHHAREVRAKNO,"
                         u"MUHHARBATIPI "_s;
    EXPECT_EQ(voucherLinesStatement(u"2024"_s), head + u"2024"_s + tail);
    EXPECT_EQ(voucherLinesStatement(QString()), head + tail);
    EXPECT_EQ(voucherLinesStatement(u"1' OR '1'='1"_s), head + u"1'' OR ''1''=''1"_s + tail);
}

TEST(TableList, TheListStatementQuotesItsPrefix) {
    EXPECT_EQ(tableListStatement(u"DEM"_s),
              u"select name from sys.tables Where name Like 'DEM%'"_s);
    EXPECT_EQ(tableListStatement(u"a'b"_s),
              u"select name from sys.tables Where name Like 'a''b%'"_s);
}

namespace {

struct SelectLineCase {
    const char* name;
    const char16_t* table;
    const char16_t* line;
};

void PrintTo(const SelectLineCase& c, std::ostream* os) {
    *os << c.name;
}

const SelectLineCase selectLineCases[] = {
    {"plain", u"MUHHAR", u"SELECT * FROM MUHHAR "},
    {"empty", u"", u"SELECT * FROM  "},
    {"turkish_letters", u"Şube_2", u"SELECT * FROM Şube_2 "},
    {"blank", u"MY TABLE", u"SELECT * FROM [MY TABLE] "},
    {"keyword", u"order", u"SELECT * FROM [order] "},
    {"leading_digit", u"2024X", u"SELECT * FROM [2024X] "},
    {"closing_bracket", u"a]b", u"SELECT * FROM [a]]b] "},
};

} // namespace

class SelectAllLine : public testing::TestWithParam<SelectLineCase> {};

TEST_P(SelectAllLine, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(selectAllLine(QString::fromUtf16(GetParam().table)),
              QString::fromUtf16(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(TableList, SelectAllLine, testing::ValuesIn(selectLineCases),
                         caseName<SelectLineCase>);

struct BatchCase {
    const char* name;
    QString script;
    std::vector<ScriptBatch> batches;
};

void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptBatches : public testing::TestWithParam<BatchCase> {};

TEST_P(ScriptBatches, SplitAtGoLinesOnly) {
    EXPECT_EQ(splitScriptBatches(GetParam().script), GetParam().batches);
}

INSTANTIATE_TEST_SUITE_P(
    GoLines, ScriptBatches,
    testing::Values(
        BatchCase{
            "NoGoIsOneBatch", u"SELECT 1\r\nSELECT 2\r\n"_s, {{u"SELECT 1\nSELECT 2\n"_s, 1, 1}}},
        BatchCase{"EveryFormOfTheGoLine",
                  u"A\r\nGO\r\nB\r\n  go  \r\nC\r\n\tGo 3 -- three times\r\nD\nGO--x\nE"_s,
                  {{u"A"_s, 1, 1}, {u"B"_s, 3, 1}, {u"C"_s, 5, 3}, {u"D"_s, 7, 1}, {u"E"_s, 9, 1}}},
        BatchCase{"GoAsAWordIsNoSeparator",
                  u"SELECT 1 AS GO\nGO;\nGOTO x\nPRINT 'GO'"_s,
                  {{u"SELECT 1 AS GO\nGO;\nGOTO x\nPRINT 'GO'"_s, 1, 1}}},
        BatchCase{"BlankBatchesAreLeftOut",
                  u"\r\nGO\r\n  \r\nGO\r\n\r\nSELECT 1\r\nGO\r\nGO\r\n"_s,
                  {{u"\nSELECT 1"_s, 5, 1}}},
        BatchCase{
            "GoInsideABlockCommentStringOrNameStays",
            u"/* a /* nested\nGO\n*/ still\nGO\n*/ SELECT 'it''s\nGO\n' AS [x]]\nGO\n]\nGO\nB"_s,
            {{u"/* a /* nested\nGO\n*/ still\nGO\n*/ SELECT 'it''s\nGO\n' AS [x]]\nGO\n]"_s, 1, 1},
             {u"B"_s, 11, 1}}},
        BatchCase{"BlockCommentsMayFollowGo",
                  u"A\nGO /* end of part one */\nB\nGO 2 /* twice /* nested */ */ -- x\nC\n"
                  u"GO/**/\nD"_s,
                  {{u"A"_s, 1, 1}, {u"B"_s, 3, 2}, {u"C"_s, 5, 1}, {u"D"_s, 7, 1}}},
        BatchCase{"ALineCommentDoesNotOpenAString",
                  u"SELECT 1 -- it's here\nGO\nSELECT 2"_s,
                  {{u"SELECT 1 -- it's here"_s, 1, 1}, {u"SELECT 2"_s, 3, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptBatchesCount, ACountOfZeroOrTooLargeNamesItsLine) {
    for (const QString& script :
         {u"A\nGO 0\n"_s, u"A\nGO 99999999999\n"_s, u"A\nGO -1\n"_s, u"A\n  go 2x\n"_s,
          u"A\nGO 3 x\n"_s, u"A\nGO /* x */ y\n"_s, u"A\nGO /* open\n*/\n"_s}) {
        try {
            splitScriptBatches(script);
            ADD_FAILURE() << script.toStdString();
        } catch (const ScriptBatchError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(u"line 2: GO takes a count"))
                << e.what();
        }
    }
}

// The question asked about open transactions names their count and what would undo them.
TEST(OpenTransactionQuestion, SaysWhatWouldRollThemBack) {
    const struct {
        int count;
        TransactionMoment moment;
        const char* text;
        const char* choices;
    } cases[] = {
        {1, TransactionMoment::Closing,
         "A transaction is still open on the connection. Closing the connection would roll it "
         "back.",
         "Commit what the scripts changed, roll it back, or cancel and keep the connection open?"},
        {2, TransactionMoment::Closing,
         "2 nested transactions are still open on the connection. Closing the connection would "
         "roll them back.",
         "Commit what the scripts changed, roll it back, or cancel and keep the connection open?"},
        {1, TransactionMoment::DatabaseRun,
         "A transaction is still open on the connection. The batch run does not start inside "
         "it: after the script, the run would roll it back with everything it holds.",
         "Commit what the scripts changed, roll it back, or cancel the batch run?"},
    };
    for (const auto& c : cases) {
        const TransactionQuestion q = openTransactionQuestion(c.count, c.moment);
        EXPECT_EQ(q.text.toStdString(), c.text);
        EXPECT_EQ(q.choices.toStdString(), c.choices);
    }
}
