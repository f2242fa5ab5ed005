// kuzbatch's script handling against the stand-in server: scripts split at their GO lines, each
// database's script in one transaction of kuzbatch's own (--transaction), and the output for
// machines (--json).
#include "support/KuzbatchRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <regex>

using namespace Qt::StringLiterals;

using namespace kuz::test;

namespace {

std::string count(const std::string& value) {
    return "SELECT COUNT(*) FROM DEMKART WHERE DMKCINSI = N'" + value + "'";
}

} // namespace

// Each batch reaches the server on its own, in order, a counted one as often as its count
// says, and the rows they change add up.
TEST_F(Kuzbatch, GoLinesSplitTheScriptIntoBatchesSentInOrder) {
    writeFile(folder_ / "go.sql", "UPDATE DEMKART SET DMKCINSI = N'BİR'\r\ngo /* one */\r\n"
                                  "UPDATE DEMKART SET DMKCINSI = N'İKİ' WHERE DMKKOD = "
                                  "(SELECT MIN(DMKKOD) FROM DEMKART)\r\n"
                                  "  GO 2  -- twice\r\n"
                                  "/*\r\nGO\r\n*/ SELECT 1\r\nGO\r\n");
    const ProgramRun r = run({"--script", "go.sql", "--database", name(0)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(lines(r.out)[0].ends_with("  7 rows affected")) << r.out; // 5 + 1 + 1
    const std::string second = name(0) + "\tUPDATE DEMKART SET DMKCINSI = N'İKİ' WHERE DMKKOD = "
                                         "(SELECT MIN(DMKKOD) FROM DEMKART)\\r\\n";
    const std::vector<std::string> expected = {
        name(0) + "\tUPDATE DEMKART SET DMKCINSI = N'BİR'\\r\\n", second, second,
        name(0) + "\t/*\\r\\nGO\\r\\n*/ SELECT 1\\r\\n"};
    std::vector<std::string> sent;
    for (const std::string& b : companyBatches())
        if (b.find("@@TRANCOUNT") == std::string::npos && b.find("USE [") == std::string::npos)
            sent.push_back(b);
    EXPECT_EQ(sent, expected);

    const ProgramRun dry = run({"--script", "go.sql", "--database", name(0), "--dry-run"});
    EXPECT_NE(dry.out.find("N'BİR'\r\nGO\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("FROM DEMKART)\r\nGO 2\n/*\r\nGO\r\n*/ SELECT 1\r\nGO\n"),
              std::string::npos)
        << dry.out;
}

// A failing batch ends its database's script there; its line names the batch and the line of
// the file. Without --transaction what the batches before it did is kept.
TEST_F(Kuzbatch, AFailingBatchEndsTheScriptAndNamesItsBatchAndLine) {
    writeFile(folder_ / "fail.sql", "UPDATE DEMKART SET DMKCINSI = N'ÖNCE'\r\nGO\r\n"
                                    "-- the second batch\r\nSELECT 1\r\n"
                                    "SELECT * FROM YOK\r\nGO\r\n"
                                    "UPDATE DEMKART SET DMKCINSI = N'SONRA'\r\n");
    const ProgramRun r = run({"--script", "fail.sql", "--database", name(0)});
    EXPECT_EQ(r.status, 1);
    // Its SELECT 1 ran before the failure: as far as kuzbatch can tell, the batch may have
    // partly run.
    EXPECT_TRUE(lines(r.out)[0].ends_with("Invalid object name 'YOK'. (batch 2, lines 3 to 5); "
                                          "batch 2 may have partly run: statements of it may "
                                          "have been kept"))
        << r.out;
    EXPECT_EQ(batchesHolding("SONRA"), 0u);
    EXPECT_EQ(scalar(name(0), count("ÖNCE")), "5");

    // Refused before anything is sent.
    writeFile(folder_ / "zero.sql", "SELECT 1\r\nGO 0\r\n");
    const ProgramRun zero = run({"--script", "zero.sql"});
    EXPECT_EQ(zero.status, 2);
    EXPECT_EQ(zero.err, "kuzbatch: The script zero.sql, line 2: GO takes a count from 1 to "
                        "1000000, not 0: nothing of it was sent\n");
    writeFile(folder_ / "empty.sql", "GO\r\n\r\nGO\r\n");
    EXPECT_EQ(run({"--script", "empty.sql"}).err,
              "kuzbatch: The script empty.sql holds only GO lines\n");
    EXPECT_TRUE(companyBatches().empty() || batchesHolding("GO 0") == 0);
}

struct TransactionCase {
    const char* name;
    std::string script;
    bool ok;
    std::string lineEnd; // how the database's line ends
    std::string kept;    // how many cards carry the script's value afterwards
};

void PrintTo(const TransactionCase& c, std::ostream* os) {
    *os << c.name;
}

class KuzbatchTransaction : public Kuzbatch, public testing::WithParamInterface<TransactionCase> {};

TEST_P(KuzbatchTransaction, KeepsEverythingOrNothing) {
    const TransactionCase& t = GetParam();
    writeFile(folder_ / "t.sql", t.script);
    const ProgramRun r = run({"--script", "t.sql", "--transaction", "--database", name(0)});
    EXPECT_EQ(r.status, t.ok ? 0 : 1) << r.out << r.err;
    EXPECT_TRUE(startsWith(after(lines(r.out)[0], name(0)), t.ok ? "ok " : "failed ")) << r.out;
    EXPECT_TRUE(lines(r.out)[0].ends_with(t.lineEnd)) << r.out;
    EXPECT_EQ(scalar(name(0), count("YENİ")), t.kept);
    EXPECT_EQ(scalar(name(0), "SELECT @@TRANCOUNT"), "0");
    // The connection was not left inside a transaction either: a second database runs in its
    // own.
    const ProgramRun next = run({"--script", "script.sql", "--transaction", "--database", name(1)});
    EXPECT_EQ(next.status, 0) << next.out;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, KuzbatchTransaction,
    testing::Values(
        TransactionCase{"EveryBatchSucceeds",
                        "UPDATE DEMKART SET DMKCINSI = N'YENİ'\r\nGO\r\nSELECT 1\r\n", true,
                        "5 rows affected", "5"},
        TransactionCase{"ALaterBatchFails",
                        "UPDATE DEMKART SET DMKCINSI = N'YENİ'\r\nGO\r\nSELECT * FROM YOK\r\n",
                        false, "Invalid object name 'YOK'. (batch 2, lines 3 to 3); rolled back",
                        "0"},
        TransactionCase{"ANestedTransactionOfTheScriptsOwn",
                        "BEGIN TRAN\r\nUPDATE DEMKART SET DMKCINSI = N'YENİ'\r\nCOMMIT\r\n", true,
                        "5 rows affected", "5"},
        TransactionCase{"TheScriptLeavesItsOwnOpen",
                        "BEGIN TRAN\r\nGO\r\nUPDATE DEMKART SET DMKCINSI = N'YENİ'\r\n", false,
                        "nothing the script did inside it was kept", "0"},
        TransactionCase{"TheScriptEndsKuzbatchsTransaction",
                        "UPDATE DEMKART SET DMKCINSI = N'YENİ'\r\nROLLBACK\r\nGO\r\n"
                        "UPDATE DEMKART SET DMKCINSI = N'SONRA'\r\n",
                        false,
                        "Batch 1 (line 1) ended the transaction kuzbatch opened with a COMMIT or "
                        "ROLLBACK of its own; the batches after it were not run, and what ran "
                        "before it may have been kept",
                        "0"},
        TransactionCase{"AStatementThatCannotRunInATransaction",
                        "UPDATE DEMKART SET DMKCINSI = N'YENİ'\r\nGO\r\nCREATE DATABASE X\r\n",
                        false,
                        "CREATE DATABASE statement not allowed within multi-statement "
                        "transaction. (batch 2, lines 3 to 3); rolled back",
                        "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Kuzbatch, ATransactionsStatementsShowInADryRun) {
    writeFile(folder_ / "two.sql", "SELECT 1\r\nGO\r\nSELECT 2\r\n");
    const ProgramRun dry =
        run({"--script", "two.sql", "--transaction", "--dry-run", "--database", name(0)});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("GO\nSET XACT_ABORT ON\r\nBEGIN TRANSACTION\r\nGO\nSELECT 1\r\nGO\n"
                           "SELECT 2\r\nGO\nCOMMIT TRANSACTION\r\nGO\n"),
              std::string::npos)
        << dry.out;
    const ProgramRun reportOnly = run({"--report", "summary", "--transaction"});
    EXPECT_EQ(reportOnly.status, 2);
    EXPECT_EQ(reportOnly.err,
              "kuzbatch: --transaction is the script's transaction: it needs --script\n");
}

// --json: one object per database as it finishes and one for the run, each a line a machine
// reads, with what the lines for people say.
TEST_F(Kuzbatch, JsonGivesAnObjectPerDatabaseAndOneForTheRun) {
    sql("USE [" + name(1) + "]\r\nDROP TABLE DEMKART");
    const ProgramRun r = run({"--script", "script.sql", "--json", "--jobs", "2"});
    EXPECT_EQ(r.status, 1) << r.err;
    std::map<std::string, QJsonObject> databases;
    QJsonObject summary;
    for (const std::string& l : lines(r.out)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(l), &error);
        ASSERT_TRUE(doc.isObject()) << l;
        const QJsonObject o = doc.object();
        if (o[u"type"_s] == u"database"_s)
            databases[o[u"database"_s].toString().toStdString()] = o;
        else
            summary = o;
    }
    // Stopped at the failure: the first two are known, those after them were not reached or
    // were already running (two jobs), never lost.
    ASSERT_EQ(databases.size(), 4u) << r.out;
    const QJsonObject ok = databases[name(0)];
    EXPECT_EQ(ok[u"server"_s].toString().toStdString(), server_.address());
    EXPECT_EQ(ok[u"outcome"_s], u"ok"_s);
    EXPECT_EQ(ok[u"steps"_s].toArray(), QJsonArray{u"script"_s});
    EXPECT_EQ(ok[u"rowsAffected"_s].toInt(), 5);
    EXPECT_EQ(ok[u"message"_s], u""_s);
    EXPECT_TRUE(ok[u"seconds"_s].isDouble());
    EXPECT_EQ(ok[u"workbooks"_s].toArray(), QJsonArray());
    const QJsonObject failed = databases[name(1)];
    EXPECT_EQ(failed[u"outcome"_s], u"failed"_s);
    EXPECT_EQ(failed[u"message"_s], u"Invalid object name 'DEMKART'."_s);
    EXPECT_TRUE(failed[u"rowsAffected"_s].isNull());
    EXPECT_EQ(failed[u"steps"_s].toArray(), QJsonArray());

    EXPECT_EQ(summary[u"type"_s], u"summary"_s);
    EXPECT_EQ(summary[u"databases"_s].toInt(), 4);
    EXPECT_EQ(summary[u"ok"_s].toInt() + summary[u"failed"_s].toInt() +
                  summary[u"notReached"_s].toInt(),
              4);
    EXPECT_EQ(summary[u"failed"_s].toInt(), 1);
    EXPECT_EQ(summary[u"notProcessed"_s].toArray().first().toString().toStdString(), name(1));
    ASSERT_EQ(summary[u"resume"_s].toArray().size(), 1);
    // The resume command goes on in JSON, and does what is left.
    const ProgramRun resumed = runPrinted(
        summary[u"resume"_s].toArray().first().toString().toStdString() + " --keep-going");
    EXPECT_EQ(resumed.status, 1);
    EXPECT_TRUE(startsWith(lines(resumed.out).back(), "{\"databases\":")) << resumed.out;
    EXPECT_EQ(batchesHolding("UPDATE DEMKART", name(0)), 1u);

    const ProgramRun dry = run({"--script", "script.sql", "--json", "--dry-run"});
    EXPECT_EQ(dry.status, 2);
}

namespace {

// Batch 1 changes the cards, batch 2 (sent twice) counts, batch 3 fails where there is no
// table YOK, batch 4 changes the cards again.
const std::string keptScript = "UPDATE DEMKART SET DMKCINSI = N'BİR'\r\nGO\r\n"
                               "INSERT INTO SAYAC VALUES (1)\r\nGO 2\r\n"
                               "SELECT * FROM YOK\r\nGO\r\n"
                               "UPDATE DEMKART SET DMKCINSI = N'SON'\r\n";

// The command after "Resume with: ".
std::string resumeCommand(const std::string& out) {
    for (const std::string& l : lines(out))
        if (startsWith(l, "Resume with: "))
            return l.substr(13);
    return {};
}

} // namespace

// Without --transaction the batches before a failing one are kept: the resume command starts
// at the failing batch, so none of them is sent twice.
TEST_F(Kuzbatch, AResumeStartsAtTheFailingBatchAndNeverResendsAKeptOne) {
    writeFile(folder_ / "kept.sql", keptScript);
    sql("USE [" + name(0) + "]\r\nCREATE TABLE SAYAC (N int)");
    const ProgramRun r = run({"--script", "kept.sql", "--database", name(0)});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(lines(r.out)[0].ends_with("(the batches before 3 kept) Invalid object name "
                                          "'YOK'. (batch 3, lines 5 to 5)"))
        << r.out;
    const std::string command = resumeCommand(r.out);
    EXPECT_TRUE(command.ends_with("--script kept.sql --from-batch 3 --database " + name(0)))
        << r.out;

    sql("USE [" + name(0) + "]\r\nCREATE TABLE YOK (A int)");
    const ProgramRun resumed = runPrinted(command);
    EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_EQ(batchesHolding("N'BİR'", name(0)), 1u);
    EXPECT_EQ(batchesHolding("INSERT INTO SAYAC", name(0)), 2u); // GO 2, once
    EXPECT_EQ(batchesHolding("FROM YOK", name(0)), 2u);          // failed, then resumed
    EXPECT_EQ(batchesHolding("N'SON'", name(0)), 1u);
    EXPECT_EQ(scalar(name(0), "SELECT COUNT(*) FROM SAYAC"), "2");
    EXPECT_EQ(scalar(name(0), count("SON")), "5");
}

// A batch sent several times ("GO 3") whose second time fails after its first statement
// ended alone (a duplicate key ends only its statement, and the batch goes on) may have partly
// run: the resume goes on at its third time, so the kept INSERT INTO LOG is never sent again.
TEST_F(Kuzbatch, AResumeGoesOnAfterTheFailingTimeOfARepeatedBatch) {
    sql("USE [" + name(0) +
        "]\r\nCREATE TABLE K (A int PRIMARY KEY)\r\nCREATE TABLE LOG (N int)"
        "\r\nINSERT INTO K VALUES (1)");
    // The second time, the key 1 is taken.
    writeFile(folder_ / "rep.sql", "INSERT INTO K SELECT COUNT(*) FROM LOG\r\n"
                                   "INSERT INTO LOG VALUES (1)\r\nGO 3\r\n");
    const ProgramRun r = run({"--script", "rep.sql", "--database", name(0)});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(lines(r.out)[0].find("(batch 1, time 2 of 3, lines 1 to 2); batch 1 (time 2 of 3) "
                                   "may have partly run"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n  " + name(0) +
                         ": from batch 1:2; the resume command goes on at batch 1:3\n"),
              std::string::npos)
        << r.out;
    const std::string command = resumeCommand(r.out);
    EXPECT_TRUE(command.ends_with("--from-batch 1:3 --database " + name(0))) << r.out;
    EXPECT_EQ(scalar(name(0), "SELECT COUNT(*) FROM LOG"), "2");
    EXPECT_EQ(runPrinted(command).status, 0);
    // Twice in the first run (the second failed), then the third time alone.
    EXPECT_EQ(batchesHolding("INSERT INTO K", name(0)), 3u);
    EXPECT_EQ(scalar(name(0), "SELECT COUNT(*) FROM LOG"), "3");
    EXPECT_EQ(scalar(name(0), "SELECT MAX(A) FROM K"), "2");
}

// From a journal the same: a resume (and the dry run of it, which sends nothing) starts each
// failed script after its kept batches, and leaves the done database alone.
TEST_F(Kuzbatch, AJournalResumeStartsAfterTheKeptBatches) {
    writeFile(folder_ / "kept.sql", keptScript);
    for (size_t i : {0, 1})
        sql("USE [" + name(i) + "]\r\nCREATE TABLE SAYAC (N int)");
    sql("USE [" + name(0) + "]\r\nCREATE TABLE YOK (A int)");
    const ProgramRun r = run({"--script", "kept.sql", "--database", name(0), "--database", name(1),
                              "--keep-going", "--journal", "run.jsonl"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string command = resumeCommand(r.out);
    EXPECT_TRUE(command.ends_with("--resume run.jsonl")) << r.out;
    sql("USE [" + name(1) + "]\r\nCREATE TABLE YOK (A int)");

    const size_t sent = server_.batches().size();
    const ProgramRun dry = runPrinted(command + " --dry-run");
    EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
    EXPECT_EQ(dry.out, "-- " + name(0) + ": nothing would be sent: done in an earlier run\n-- " +
                           name(1) +
                           " (from batch 3: the batches before it were kept in an earlier run)\n"
                           "USE [" +
                           name(1) +
                           "]\r\nGO\nSELECT * FROM YOK\r\nGO\nUPDATE DEMKART SET DMKCINSI = "
                           "N'SON'\r\nGO\n2 databases, nothing sent (dry run)\n");
    for (size_t i = sent; i < server_.batches().size(); ++i)
        EXPECT_EQ(server_.batches()[i].find("KUZ_"), std::string::npos) << server_.batches()[i];

    const ProgramRun resumed = runPrinted(command);
    EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    for (size_t i : {0, 1}) {
        EXPECT_EQ(batchesHolding("N'BİR'", name(i)), 1u);
        EXPECT_EQ(batchesHolding("INSERT INTO SAYAC", name(i)), 2u);
        EXPECT_EQ(batchesHolding("N'SON'", name(i)), 1u);
        EXPECT_EQ(scalar(name(i), "SELECT COUNT(*) FROM SAYAC"), "2");
    }
    EXPECT_EQ(batchesHolding("FROM YOK", name(1)), 2u);

    // --from-batch past the script's end is refused before anything is sent.
    const ProgramRun past = run({"--script", "kept.sql", "--from-batch", "2:3"});
    EXPECT_EQ(past.status, 2);
    EXPECT_EQ(past.err, "kuzbatch: --from-batch 2:3: the script kept.sql has 4 batches, and batch "
                        "2 is sent 2 times: nothing was sent\n");
}

// A batch's work inside a transaction the script opened is not kept until it commits: when a
// later batch fails, the transaction is rolled back, and a resume (from the printed command or
// the journal) starts at the batch that opened it.
TEST_F(Kuzbatch, ABatchInsideTheScriptsOwnTransactionIsNotCountedAsKept) {
    writeFile(folder_ / "tran.sql", "UPDATE DEMKART SET DMKCINSI = N'BİR'\r\nGO\r\n"
                                    "BEGIN TRAN\r\nUPDATE DEMKART SET DMKCINSI = N'İKİ'\r\nGO\r\n"
                                    "SELECT * FROM YOK\r\nGO\r\nCOMMIT\r\n");
    const ProgramRun r = run({"--script", "tran.sql", "--database", name(0)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(lines(r.out)[0].find("(the batches before 2 kept) "), std::string::npos) << r.out;
    EXPECT_EQ(scalar(name(0), count("İKİ")), "0"); // rolled back
    EXPECT_EQ(scalar(name(0), count("BİR")), "5"); // kept
    const std::string command = resumeCommand(r.out);
    EXPECT_TRUE(command.ends_with("--from-batch 2 --database " + name(0))) << r.out;

    const ProgramRun logged =
        run({"--script", "tran.sql", "--database", name(1), "--journal", "run.jsonl"});
    EXPECT_EQ(logged.status, 1);

    for (size_t i : {0, 1})
        sql("USE [" + name(i) + "]\r\nCREATE TABLE YOK (A int)");
    EXPECT_EQ(runPrinted(command).status, 0);
    EXPECT_EQ(run({"--script", "tran.sql", "--resume", "run.jsonl"}).status, 0);
    for (size_t i : {0, 1}) {
        EXPECT_EQ(batchesHolding("N'BİR'", name(i)), 1u) << name(i);
        EXPECT_EQ(batchesHolding("N'İKİ'", name(i)), 2u) << name(i);
        EXPECT_EQ(scalar(name(i), count("İKİ")), i == 0 ? "5" : "7") << name(i); // every card
    }
}

namespace {

// Batch 1 and 3 write 'one' and 'three' into LOG1 (batch 3 commits a transaction batch 2
// opened); batch 2 is the case's and fails where there is no table MISSING2 (or on its syntax).
// After the printed resume, each value is in LOG1 as often as the case says: never twice.
struct FailedBatchCase {
    const char* name;
    std::string batch;   // batch 2
    std::string resume;  // how the printed resume command ends before "--database"
    std::string lineEnd; // how the database's line ends
    std::string two;     // how many 'two' rows LOG1 holds after the resume
};

void PrintTo(const FailedBatchCase& c, std::ostream* os) {
    *os << c.name;
}

class KuzbatchFailedBatch : public Kuzbatch, public testing::WithParamInterface<FailedBatchCase> {};

} // namespace

TEST_P(KuzbatchFailedBatch, AResumeNeverSendsAKeptStatementAgain) {
    const FailedBatchCase& c = GetParam();
    sql("USE [" + name(0) + "]\r\nCREATE TABLE LOG1 (V varchar(20))");
    writeFile(folder_ / "dup.sql", "INSERT INTO LOG1 VALUES ('one')\r\nGO\r\n" + c.batch +
                                       "GO\r\nIF @@TRANCOUNT > 0 COMMIT\r\n"
                                       "INSERT INTO LOG1 VALUES ('three')\r\n");
    const ProgramRun r = run({"--script", "dup.sql", "--database", name(0)});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(lines(r.out)[0].ends_with(c.lineEnd)) << r.out;
    const std::string command = resumeCommand(r.out);
    EXPECT_TRUE(command.ends_with(c.resume + " --database " + name(0))) << r.out;
    const bool partly = c.resume == "--from-batch 3";
    EXPECT_EQ(r.out.find("A batch may have partly run") != std::string::npos, partly) << r.out;

    sql("USE [" + name(0) + "]\r\nCREATE TABLE MISSING2 (A int)");
    if (!partly) // the syntax is mended in the file too
        writeFile(folder_ / "dup.sql",
                  "INSERT INTO LOG1 VALUES ('one')\r\nGO\r\n" +
                      std::regex_replace(c.batch, std::regex("SELEC "), "SELECT ") +
                      "GO\r\nIF @@TRANCOUNT > 0 COMMIT\r\n"
                      "INSERT INTO LOG1 VALUES ('three')\r\n");
    const ProgramRun resumed = runPrinted(command);
    EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    const auto rows = [&](const char* v) {
        return scalar(name(0), std::string("SELECT COUNT(*) FROM LOG1 WHERE V = '") + v + "'");
    };
    EXPECT_EQ(rows("one"), "1");
    EXPECT_EQ(rows("two"), c.two);
    EXPECT_EQ(rows("three"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Batches, KuzbatchFailedBatch,
    testing::Values(
        // Statements before the failing one ran and were kept, and the third one is not
        // sent again either: the rest of batch 2 is the user's.
        FailedBatchCase{"StatementsBeforeTheFailureWereKept",
                        "INSERT INTO LOG1 VALUES ('two')\r\nSELECT * FROM MISSING2\r\n",
                        "--from-batch 3",
                        "(batch 2, lines 3 to 4); batch 2 may have partly run: statements of it "
                        "may have been kept",
                        "1"},
        FailedBatchCase{"ItsOnlyStatementFailed", "SELECT * FROM MISSING2\r\n", "--from-batch 2",
                        "(the batches before 2 kept) Invalid object name 'MISSING2'. (batch 2, "
                        "lines 3 to 3)",
                        "0"},
        // The server runs nothing of a batch it cannot read.
        FailedBatchCase{"ASyntaxErrorRunsNothing",
                        "INSERT INTO LOG1 VALUES ('two')\r\nSELEC * FROM MISSING2\r\n",
                        "--from-batch 2", "(batch 2, lines 3 to 4)", "1"},
        // The error leaves the transaction open; the run rolls it back.
        FailedBatchCase{"RolledBackInsideItsTransaction",
                        "BEGIN TRAN\r\nINSERT INTO LOG1 VALUES ('two')\r\nSELECT * FROM "
                        "MISSING2\r\n",
                        "--from-batch 2", "was rolled back.", "1"},
        // XACT_ABORT rolls it back with the error.
        FailedBatchCase{"RolledBackByXactAbort",
                        "BEGIN TRAN\r\nSET XACT_ABORT ON\r\nINSERT INTO LOG1 VALUES "
                        "('two')\r\nSELECT * FROM MISSING2\r\n",
                        "--from-batch 2", "(batch 2, lines 3 to 6)", "1"},
        // The INSERT before BEGIN TRAN was kept; 'two' inside was rolled back and is the
        // user's to finish.
        FailedBatchCase{"KeptBeforeItsBeginTran",
                        "INSERT INTO LOG1 VALUES ('pre')\r\nBEGIN TRAN\r\nINSERT INTO LOG1 VALUES "
                        "('two')\r\nSELECT * FROM MISSING2\r\n",
                        "--from-batch 3", "was rolled back.", "0"},
        FailedBatchCase{"CommittedInsideTheBatch",
                        "BEGIN TRAN\r\nINSERT INTO LOG1 VALUES ('two')\r\nCOMMIT\r\nSELECT * FROM "
                        "MISSING2\r\n",
                        "--from-batch 3",
                        "batch 2 may have partly run: statements of it may have been kept", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// From a journal the same: a batch that may have partly run is left alone by --resume, and sent
// again whole only with --rerun-uncertain, once the user has undone what it kept.
TEST_F(Kuzbatch, AJournalResumeLeavesAPartlyRunBatchAlone) {
    sql("USE [" + name(0) + "]\r\nCREATE TABLE LOG1 (V varchar(20))");
    writeFile(folder_ / "dup.sql", "INSERT INTO LOG1 VALUES ('one')\r\nGO\r\n"
                                   "INSERT INTO LOG1 VALUES ('two')\r\nSELECT * FROM MISSING2\r\n"
                                   "GO\r\nIF @@TRANCOUNT > 0 COMMIT\r\n"
                                   "INSERT INTO LOG1 VALUES ('three')\r\n");
    const ProgramRun r =
        run({"--script", "dup.sql", "--database", name(0), "--journal", "run.jsonl"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("resume with --rerun-uncertain"), std::string::npos) << r.out;
    const std::string command = resumeCommand(r.out);
    EXPECT_TRUE(command.ends_with("--resume run.jsonl")) << r.out;

    sql("USE [" + name(0) + "]\r\nCREATE TABLE MISSING2 (A int)");
    const size_t sent = batchesHolding("LOG1", name(0));
    const ProgramRun again = runPrinted(command);
    EXPECT_EQ(again.status, 1) << again.out;
    EXPECT_NE(again.out.find("may have partly run (its batches before 2 ran and were kept)"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(batchesHolding("LOG1", name(0)), sent); // nothing sent

    sql("USE [" + name(0) + "]\r\nDELETE FROM LOG1 WHERE V = 'two'");
    const ProgramRun rerun = runPrinted(command + " --rerun-uncertain");
    EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
    for (const char* v : {"one", "two", "three"})
        EXPECT_EQ(scalar(name(0), std::string("SELECT COUNT(*) FROM LOG1 WHERE V = '") + v + "'"),
                  "1")
            << v;
}

// What the user found of the batch that may have partly run, recorded in the journal: kept
// whole (they finished it by hand), and the resume goes on after it; or not run (they undid
// it), and the resume sends it again. Either way every batch is kept exactly once.
TEST_F(Kuzbatch, AFindingRecordedInTheJournalLetsTheResumeGoOnExactlyOnce) {
    writeFile(folder_ / "dup.sql", "INSERT INTO LOG1 VALUES ('one')\r\nGO\r\n"
                                   "INSERT INTO LOG1 VALUES ('two')\r\nSELECT * FROM MISSING2\r\n"
                                   "GO\r\nINSERT INTO LOG1 VALUES ('three')\r\n");
    struct Finding {
        const char* option;
        const char* usersFix; // what the user did after looking
        const char* said;
    };
    const Finding findings[] = {
        {"--mark-kept", "CREATE TABLE MISSING2 (A int)", "the resume goes on at batch 3"},
        {"--mark-not-run", "CREATE TABLE MISSING2 (A int)\r\nDELETE FROM LOG1 WHERE V = 'two'",
         "the resume goes on at batch 2"}};
    for (size_t i = 0; i < std::size(findings); ++i) {
        const Finding& f = findings[i];
        SCOPED_TRACE(f.option);
        const std::string db = name(i);
        sql("USE [" + db + "]\r\nCREATE TABLE LOG1 (V varchar(20))");
        const std::string journal = "run" + std::to_string(i) + ".jsonl";
        const ProgramRun r = run({"--script", "dup.sql", "--database", db, "--journal", journal});
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string command = resumeCommand(r.out);
        sql("USE [" + db + "]\r\n" + f.usersFix);

        const std::string finding = " " + std::string(f.option) + " " + db;
        const ProgramRun wrong = runPrinted(command + finding + ":3");
        EXPECT_EQ(wrong.status, 2) << wrong.out << wrong.err;
        EXPECT_NE(wrong.err.find("the batch that may have partly run is 2"), std::string::npos)
            << wrong.err;
        const ProgramRun marked = runPrinted(command + finding + ":2");
        EXPECT_EQ(marked.status, 0) << marked.out << marked.err;
        EXPECT_NE(marked.out.find(f.said), std::string::npos) << marked.out;

        const ProgramRun resumed = runPrinted(command);
        EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
        for (const char* v : {"one", "two", "three"})
            EXPECT_EQ(scalar(db, std::string("SELECT COUNT(*) FROM LOG1 WHERE V = '") + v + "'"),
                      "1")
                << v;
    }
}

// A script that commits kuzbatch's transaction on its own: what ran before the COMMIT is kept,
// nothing is rolled back, and no resume command sends batch 1 again.
TEST_F(Kuzbatch, AScriptsOwnCommitIsNeitherRolledBackNorResumed) {
    writeFile(folder_ / "tx2.sql", "UPDATE DEMKART SET DMKCINSI = N'YENİ'\r\nCOMMIT\r\nGO\r\n"
                                   "UPDATE DEMKART SET DMKCINSI = N'SONRA'\r\nGO\r\n"
                                   "SELECT * FROM YOK\r\n");
    for (const bool journal : {false, true}) {
        const size_t db = journal ? 1 : 0;
        std::vector<std::string> args{"--script", "tx2.sql", "--transaction", "--database",
                                      name(db)};
        if (journal)
            args.insert(args.end(), {"--journal", "run.jsonl"});
        const ProgramRun r = run(args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(lines(r.out)[0].ends_with("what ran before it may have been kept")) << r.out;
        EXPECT_EQ(r.out.find("rolled back"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("May have partly run"), std::string::npos) << r.out;
        EXPECT_EQ(scalar(name(db), count("YENİ")),
                  scalar(name(db), "SELECT COUNT(*) FROM DEMKART"));
        const std::string command = resumeCommand(r.out);
        if (!journal) {
            EXPECT_EQ(command, "") << r.out;
            continue;
        }
        const ProgramRun resumed = runPrinted(command);
        EXPECT_EQ(resumed.status, 1) << resumed.out;
        EXPECT_EQ(batchesHolding("N'YENİ'", name(db)), 1u);
    }
}
