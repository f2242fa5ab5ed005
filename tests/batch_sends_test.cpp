// A script of GO batches as the window sends it, what its failures leave kept, and the account
// of a batch run, without a window or a server.
#include "BatchSends.h"
#include "DbError.h"
#include "RunRecord.h"
#include "ScriptBatches.h"
#include "support/CaseName.h"
#include "support/TestFolders.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

// Each of these scripts gives nullopt, the sign to send it whole: plain statements, a GO inside a
// block comment, a GO inside a quoted string, a null string and a line of blanks alone.
TEST(GoBatches, AScriptWithoutAGoLineIsSentWhole) {
    for (const QString& script : {u"UPDATE T SET A = 1\r\nSELECT 2"_s, u"/*\r\nGO\r\n*/ SELECT 1"_s,
                                  u"SELECT 'a\r\nGO\r\n'"_s, QString(), u"  \r\n"_s})
        EXPECT_EQ(goBatches(script), std::nullopt) << script.toStdString();
}

TEST(GoBatches, AScriptWithGoLinesIsSplitAsKuzbatchSplitsIt) {
    const QString script = u"INSERT T VALUES (1)\r\nGO 3\r\nSELECT 2\r\ngo\r\n"_s;
    EXPECT_EQ(goBatches(script), splitScriptBatches(script));
    EXPECT_EQ(goBatches(script),
              (std::vector<ScriptBatch>{{u"INSERT T VALUES (1)"_s, 1, 3}, {u"SELECT 2"_s, 3, 1}}));
}

// goBatches throws ScriptBatchError instead of returning, so that no send starts. That happens for
// a count outside 1 to 1000000 and for a script whose lines are all GO lines or blank, an indented
// "go 2" included.
TEST(GoBatches, NothingIsSentOfAScriptWithAnUnreadableGoLineOrOnlyGoLines) {
    const struct {
        QString script;
        QString message;
    } cases[] = {
        {u"SELECT 1\r\nGO 0"_s, u"The script, line 2: GO takes a count from 1 to 1000000, not 0: "
                                u"nothing of it was sent"_s},
        {u"GO\r\n\r\n  go 2\r\n"_s, u"The script holds only GO lines: nothing of it was sent"_s},
    };
    for (const auto& c : cases) {
        try {
            goBatches(c.script);
            // Reached only when goBatches returned instead of throwing.
            ADD_FAILURE() << c.script.toStdString();
        } catch (const ScriptBatchError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
    }
}

namespace {

// The connection as the sends see it: records every text, fails the send it is told to, and
// counts the transactions the texts open (BEGIN TRAN) and end (COMMIT).
struct FakeConnection {
    QString failOn;   // the batch text that fails
    // Compared with how often the text is in sent, the current send included, so 2 fails the
    // second send of the same text.
    int failTime = 1; // at its nth send
    // Thrown only when failOn matches, so a case that sets failOn must also set the error.
    std::optional<DbError> error;
    QString loseAnswerAfter; // the batch after whose send the transaction check is lost
    QStringList sent;
    // Raised by each BEGIN TRAN and set back to 0 by any COMMIT, however many were open.
    int open = 0;

    // The text is recorded before it may fail, so a failed batch still shows in sent. Each send
    // that goes through reports 1 row, which is why three batches make 3 rows.
    std::int64_t send(const QString& text) {
        sent << text;
        if (text == failOn && sent.count(text) == failTime)
            throw *error;
        if (text.startsWith(u"BEGIN TRAN"))
            ++open;
        if (text.startsWith(u"COMMIT"))
            open = 0;
        return 1;
    }
    int openTransactions() {
        // The marker puts each check in sent, in order between the batch texts, for the order test
        // below.
        sent << u"@@TRANCOUNT"_s;
        // The answer is lost only for the check that comes straight after the loseAnswerAfter
        // batch. For example, with b2 just sent, sent[size - 2] is b2 and the check throws. The
        // size guard keeps that index valid on a first call.
        if (!loseAnswerAfter.isEmpty() && sent.size() > 1 &&
            sent[sent.size() - 2] == loseAnswerAfter)
            throw DbError("Communication link failure", "08S01");
        return open;
    }
};

const QString b1 = u"UPDATE A SET X = 1"_s;
const QString b2 = u"UPDATE B SET X = 1\nUPDATE C SET X = 1"_s;
const QString b3 = u"SELECT 3"_s;
const QString threeBatches = b1 + u"\nGO\n"_s + b2 + u"\nGO\n"_s + b3;
const QString leftAlone = u": it is left unchecked, so that the next run does not send the script "
                          u"there again; finish it by hand."_s;

struct KeptCase {
    const char* name;
    QString script;
    QString failOn;
    int failTime;
    std::optional<DbError> error;
    QString loseAnswerAfter;
    QString message; // empty: the script went through
    // A ScriptPoint is a batch and the time it is sent: {1, 2} is the second send of batch 1.
    std::optional<ScriptPoint> resumeAt;
    std::optional<ScriptPoint> partlyRun;
    // Empty when nothing was kept, as scriptKeptNotice gives for those cases.
    QString notice;
};

// gtest calls this to print a parameter in failure output, so only the case name appears.
void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.name;
}

const DbError syntax("Incorrect syntax near 'C'.", "42000", 102);
const DbError check("The UPDATE statement conflicted with the CHECK constraint.", "23000", 547);
const DbError unknown("Invalid object name 'A'.", "42S02", 208);

// These errors place resumeAt differently. For the syntax error it is the failed batch itself. For
// the CHECK conflict and the lost answer it is the batch after, with partlyRun on the failed one.
const KeptCase keptCases[] = {
    {"EveryBatchKept", threeBatches, {}, 1, std::nullopt, {}, {}, std::nullopt, std::nullopt, {}},
    // The server runs nothing of a batch it cannot read: the second one is where to go on.
    {"ASyntaxErrorInTheSecondBatch",
     threeBatches,
     b2,
     1,
     syntax,
     {},
     u"Incorrect syntax near 'C'. (batch 2, lines 3 to 4)"_s,
     ScriptPoint{2, 1},
     std::nullopt,
     u"The batches before 2 were kept in KUZ_A_2026"_s + leftAlone},
    {"TheSecondBatchFailedAfterItsFirstStatement",
     threeBatches,
     b2,
     1,
     check,
     {},
     u"The UPDATE statement conflicted with the CHECK constraint. (batch 2, lines 3 to 4); "
     u"batch 2 may have partly run: statements of it may have been kept"_s,
     ScriptPoint{3, 1},
     ScriptPoint{2, 1},
     u"The batches before 2 were kept in KUZ_A_2026, and what came after them may have partly "
     u"run"_s +
         leftAlone},
    // Nothing was kept: the database keeps its mark and gets the whole script again.
    {"TheFirstBatchFailedOnItsOnlyStatement",
     threeBatches,
     b1,
     1,
     unknown,
     {},
     u"Invalid object name 'A'. (batch 1, lines 1 to 1)"_s,
     std::nullopt,
     std::nullopt,
     {}},
    {"ATransactionRolledBackWithItsBatches",
     u"BEGIN TRAN\n"_s + threeBatches,
     b2,
     1,
     check,
     {},
     u"The UPDATE statement conflicted with the CHECK constraint. (batch 2, lines 4 to 5)"_s,
     std::nullopt,
     std::nullopt,
     {}},
    {"TheAnswerAfterASendWasLost",
     threeBatches,
     {},
     1,
     std::nullopt,
     b2,
     u"The connection to the server was lost while running the script in KUZ_A_2026; the script "
     u"may have partly run there (Communication link failure)"_s,
     ScriptPoint{3, 1},
     ScriptPoint{2, 1},
     u"The batches before 2 were kept in KUZ_A_2026, and what came after them may have partly "
     u"run"_s +
         leftAlone},
    // One send is told and kept track of as a script sent whole.
    {"OneSendAlone",
     b2 + u"\nGO"_s,
     b2,
     1,
     check,
     {},
     u"The UPDATE statement conflicted with the CHECK constraint."_s,
     std::nullopt,
     std::nullopt,
     {}},
    {"TheSecondTimeOfARepeatedBatch",
     u"INSERT T VALUES (1)\nGO 2"_s,
     u"INSERT T VALUES (1)"_s,
     2,
     DbError("Violation of PRIMARY KEY constraint.", "23000", 2627),
     {},
     u"Violation of PRIMARY KEY constraint. (batch 1, time 2 of 2, lines 1 to 1)"_s,
     ScriptPoint{1, 2},
     std::nullopt,
     u"The sends before batch 1, time 2 were kept in KUZ_A_2026"_s + leftAlone},
};

} // namespace

class KeptBatches : public testing::TestWithParam<KeptCase> {};

TEST_P(KeptBatches, AreTheOnesTheNextRunMustNotSendAgain) {
    const KeptCase& c = GetParam();
    FakeConnection server;
    server.failOn = c.failOn;
    server.failTime = c.failTime;
    server.error = c.error;
    server.loseAnswerAfter = c.loseAnswerAfter;
    DatabaseResult result;
    result.database = u"KUZ_A_2026"_s;
    // Every script in keptCases has a GO line, so the optional is never empty here.
    const std::vector<ScriptBatch> batches = *goBatches(c.script);
    QString message;
    try {
        // The two lambdas capture the fake by reference, so its sent list and transaction count
        // are read after the call.
        sendBatchesKept(
            batches, result, [&](const QString& text) { return server.send(text); },
            [&] { return server.openTransactions(); });
    } catch (const DbError& e) {
        message = QString::fromUtf8(e.what());
        // Every failure that reaches the caller must be flagged placed, whichever error or lost
        // answer caused it.
        EXPECT_TRUE(e.placed);
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(result.resumeAt, c.resumeAt);
    EXPECT_EQ(result.partlyRun, c.partlyRun);
    EXPECT_EQ(scriptKeptNotice(result), c.notice);
    // Only EveryBatchKept has an empty message. Its three sends each report 1 row, for a total of
    // 3.
    if (c.message.isEmpty()) {
        EXPECT_EQ(result.rowsAffected, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(BatchSends, KeptBatches, testing::ValuesIn(keptCases), caseName<KeptCase>);

TEST(BatchSends, EachBatchGoesOnItsOwnAndTheTransactionsAreAskedAfterEach) {
    FakeConnection server;
    DatabaseResult result;
    sendBatchesKept(
        *goBatches(u"INSERT T VALUES (1)\nGO 2\nSELECT 2"_s), result,
        [&](const QString& text) { return server.send(text); },
        [&] { return server.openTransactions(); });
    // GO 2 sends the INSERT twice as separate texts, and a transaction check follows every send,
    // the last batch included.
    EXPECT_EQ(server.sent,
              (QStringList{u"INSERT T VALUES (1)"_s, u"@@TRANCOUNT"_s, u"INSERT T VALUES (1)"_s,
                           u"@@TRANCOUNT"_s, u"SELECT 2"_s, u"@@TRANCOUNT"_s}));
}

// ExecSQL and Open tell a failure as the batch run does, and stop at it.
TEST(BatchSends, WithoutAnAccountAFailureNamesItsBatchAndTheRestIsNotSent) {
    FakeConnection server;
    server.failOn = b2;
    server.error = unknown;
    try {
        // sendBatches has no check callback, so sent holds only batch texts. It stops at the first
        // failure, which is why b3 never goes out.
        sendBatches(
            *goBatches(threeBatches), [] { return u"KUZ_B_2026"_s; },
            [&](const QString& text) { return server.send(text); });
        ADD_FAILURE() << "the script went through";
    } catch (const DbError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  u"Invalid object name 'A'. (batch 2, lines 3 to 4)"_s);
        EXPECT_EQ(e.nativeError, 208);
    }
    EXPECT_EQ(server.sent, (QStringList{b1, b2}));
}

namespace {

// Builds one account row; a rows value of -1 stands for a count that is not shown.
DatabaseResult entry(const char* database, Outcome outcome, double seconds, std::int64_t rows,
                     const QString& message = {}) {
    DatabaseResult r;
    r.database = QString::fromUtf8(database);
    r.outcome = outcome;
    r.seconds = seconds;
    r.rowsAffected = rows;
    r.message = message;
    return r;
}

// A run over four databases: one done, one failed with nothing kept, one whose script failed
// after its first batch was kept, one not got to.
std::vector<DatabaseResult> fourDatabases() {
    std::vector<DatabaseResult> results = {
        entry("KUZ_A_2026", Outcome::Ok, 0.414, 12),
        entry("KUZ_B_2026", Outcome::Failed, 0.05, -1, u"Invalid object name 'T'."_s),
        entry("KUZ_C_2026", Outcome::Failed, 1.2, -1,
              u"Invalid object name 'T'. (batch 2, lines 3 to 3)\nThe batches before 2 were "
              u"kept"_s),
        entry("KUZ_D, 2026", Outcome::NotReached, 0, -1)};
    // Only C has a resumeAt. That turns its Failed outcome into "may have partly run" and adds the
    // "(the batches before 2 kept)" prefix, while B stays "failed".
    results[2].resumeAt = ScriptPoint{2, 1};
    return results;
}

} // namespace

TEST(RunAccount, SaysOfEveryDatabaseWhatBecameOfIt) {
    const std::vector<DatabaseResult> results = fourDatabases();
    const QStringList expected[] = {
        {u"KUZ_A_2026"_s, u"ok"_s, u"0.41 s"_s, u"12"_s, QString()},
        {u"KUZ_B_2026"_s, u"failed"_s, u"0.05 s"_s, QString(), u"Invalid object name 'T'."_s},
        {u"KUZ_C_2026"_s, u"may have partly run"_s, u"1.20 s"_s, QString(),
         u"(the batches before 2 kept) Invalid object name 'T'. (batch 2, lines 3 to 3) The "
         u"batches before 2 were kept"_s},
        {u"KUZ_D, 2026"_s, u"not run"_s, QString(), QString(), QString()}};
    for (size_t i = 0; i < results.size(); ++i) {
        QStringList cells;
        // Columns are visited by casting each index to AccountColumn, up to the number of
        // captions. Time is shown to two decimals with " s" (0.414 gives "0.41 s"), a -1 row count
        // shows as empty, and the line break in C's message becomes a space.
        for (int c = 0; c < accountColumnCaptions().size(); ++c)
            cells << accountText(results[i], static_cast<AccountColumn>(c));
        EXPECT_EQ(cells, expected[i]) << i;
    }
    EXPECT_EQ(accountSummary(results, 2.5),
              u"4 databases: 1 ok, 1 failed, 1 may have partly run, 1 not run (2.50 s)"_s);
    // With one database the noun is singular, and zero counts other than failed are left out.
    EXPECT_EQ(accountSummary({results[0]}, 0.414), u"1 database: 1 ok, 0 failed (0.41 s)"_s);
}

TEST(RunAccount, IsCopiedAsTabSeparatedLinesAndSavedAsCsv) {
    const std::vector<DatabaseResult> results = fourDatabases();
    // The copied table drops the " s" from the time and ends each line with a lone line break.
    EXPECT_EQ(accountTable(results),
              u"Database\tOutcome\tTime\tRows affected\tMessage\n"
              u"KUZ_A_2026\tok\t0.41\t12\t\n"
              u"KUZ_B_2026\tfailed\t0.05\t\tInvalid object name 'T'.\n"
              u"KUZ_C_2026\tmay have partly run\t1.20\t\t(the batches before 2 kept) Invalid "
              u"object name 'T'. (batch 2, lines 3 to 3) The batches before 2 were kept\n"
              u"KUZ_D, 2026\tnot run\t\t\t\n"_s);
    TempFolder dir;
    saveAccount(results, dir.path() / "run.csv");
    // In the CSV, lines end with CR LF and any field holding a comma is quoted. The time drops its
    // trailing zero (1.2, not 1.20).
    EXPECT_EQ(readFile(dir.path() / "run.csv"),
              "\xEF\xBB\xBF"
              "Database,Outcome,Time,Rows affected,Message\r\n"
              "KUZ_A_2026,ok,0.41,12,\r\n"
              "KUZ_B_2026,failed,0.05,,Invalid object name 'T'.\r\n"
              "KUZ_C_2026,may have partly run,1.2,,\"(the batches before 2 kept) Invalid object "
              "name 'T'. (batch 2, lines 3 to 3) The batches before 2 were kept\"\r\n"
              "\"KUZ_D, 2026\",not run,,,\r\n");
}

// The record follows the run as its observer: a database is done when the run moves on, the
// one it stopped at failed, and those after it were not run.
TEST(RunRecord, FollowsTheRunDatabaseByDatabase) {
    RunRecord record({u"a"_s, u"b"_s, u"c"_s});
    // No database is current until a step starts.
    EXPECT_EQ(record.current(), nullptr);
    record.stepStarting(u"a"_s, RunStep::Use);
    record.stepDone(u"a"_s, RunStep::Use);
    record.stepStarting(u"a"_s, RunStep::Script);
    // current() points at the database whose step is under way, so this count goes to "a".
    record.current()->rowsAffected = 5;
    record.stepDone(u"a"_s, RunStep::Script);
    record.stepStarting(u"b"_s, RunStep::Use);
    record.stepDone(u"b"_s, RunStep::Use);
    record.stepStarting(u"b"_s, RunStep::Script);
    record.current()->rowsAffected = 7;
    record.current()->resumeAt = ScriptPoint{3, 1};
    // Ending with a message fails "b", the database whose step was under way, and leaves "c"
    // NotReached.
    record.end(u"boom"_s);

    const std::vector<DatabaseResult>& r = record.results();
    ASSERT_EQ(r.size(), size_t(3));
    EXPECT_EQ(r[0].outcome, Outcome::Ok);
    EXPECT_EQ(r[0].rowsAffected, 5);
    // Although both steps of "a" finished, done holds only the Script step.
    EXPECT_EQ(r[0].done, std::vector<RunStep>{RunStep::Script});
    EXPECT_EQ(r[1].outcome, Outcome::Failed);
    EXPECT_EQ(r[1].rowsAffected, -1); // a count of a failed database would read as kept
    // The resumeAt of {3, 1} adds the "(the batches before 3 kept)" prefix and makes the account
    // say "may have partly run", while the outcome stays Failed.
    EXPECT_EQ(outcomeMessage(r[1]), u"(the batches before 3 kept) boom"_s);
    EXPECT_EQ(accountOutcome(r[1]), u"may have partly run"_s);
    EXPECT_EQ(r[2].outcome, Outcome::NotReached);
    // The run's time covers at least the sum of each database's time.
    EXPECT_GE(record.seconds(), r[0].seconds + r[1].seconds);
}

TEST(RunRecord, ARunThatDidNotStartLeavesEveryDatabaseNotRun) {
    RunRecord record({u"a"_s, u"b"_s});
    // Ending before any step leaves each database NotReached.
    record.end();
    for (const DatabaseResult& r : record.results())
        EXPECT_EQ(accountOutcome(r), u"not run"_s);
}
