// The stand-in server's statements that are not queries (transactions, control of flow,
// variables, GO, cancel) and its care of connections, through the FreeTDS ODBC driver.
#include "support/RawOdbc.h"
#include "support/StandinServer.h"

#include <arpa/inet.h>
#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kuz::test;

namespace {

using Rows = std::vector<std::vector<std::string>>;

class StandinStatements : public WithSharedStandin<testing::Test> {
protected:
    // Each test works in a database of its own holding a table K (A int primary key).
    void SetUp() override {
        database_ = std::string("KUZ_STMT_") +
                    testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& ch : database_)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        RawConnection c(server().odbcString());
        run(c, "CREATE DATABASE " + database_);
        run(c, "USE " + database_ + "; CREATE TABLE K (A int PRIMARY KEY)");
    }

    static std::vector<RawResult> run(RawConnection& c, const std::string& sql) {
        RawStatement s(c);
        return s.run(sql);
    }

    // A client of the test's database.
    struct Client : RawConnection {
        explicit Client(const std::string& database) : RawConnection(server().odbcString()) {
            run(*this, "USE " + database);
        }
    };

    // The first value of the last result of the batch.
    static std::string value(RawConnection& c, const std::string& sql) {
        std::vector<RawResult> r = run(c, sql);
        if (r.empty() || r.back().rows.empty())
            throw std::runtime_error("no value from " + sql);
        return r.back().rows[0][0];
    }

    static long errorOf(RawConnection& c, const std::string& sql) {
        try {
            run(c, sql);
        } catch (const OdbcFailure& e) {
            return e.nativeError;
        }
        return 0;
    }

    std::string database_;
};

} // namespace

// Each row: the batches run one after the other on one connection, then @@TRANCOUNT and the
// rows of K that are kept once the connection is gone.
struct TransactionCase {
    const char* name;
    std::vector<const char*> batches;
    std::vector<std::string> trancounts; // @@TRANCOUNT after each batch
    std::string keptRows;                // COUNT(*) of K afterwards, seen from another client
};

class StandinTransactions : public StandinStatements,
                            public testing::WithParamInterface<TransactionCase> {};

TEST_P(StandinTransactions, CountAndKeepAsSqlServerDoes) {
    const TransactionCase& t = GetParam();
    {
        Client c(database_);
        for (size_t i = 0; i < t.batches.size(); ++i) {
            run(c, t.batches[i]);
            EXPECT_EQ(value(c, "SELECT @@TRANCOUNT"), t.trancounts[i]) << t.batches[i];
        }
    }
    // A transaction left open is rolled back when its client goes. Writing waits for the
    // lock of a transaction still open, so this also shows the lock was given back.
    Client other(database_);
    run(other, "INSERT INTO K VALUES (100)");
    EXPECT_EQ(value(other, "SELECT COUNT(*) FROM K WHERE A < 100"), t.keptRows);
}

INSTANTIATE_TEST_SUITE_P(
    Nesting, StandinTransactions,
    testing::Values(
        TransactionCase{"CommitAtTheOutermost",
                        {"BEGIN TRAN", "INSERT INTO K VALUES (1)", "BEGIN TRANSACTION",
                         "INSERT INTO K VALUES (2)", "COMMIT TRAN", "COMMIT"},
                        {"1", "1", "2", "2", "1", "0"},
                        "2"},
        TransactionCase{"RollbackUndoesEveryLevel",
                        {"BEGIN TRAN", "INSERT INTO K VALUES (1)", "BEGIN TRAN",
                         "INSERT INTO K VALUES (2)", "COMMIT", "ROLLBACK TRANSACTION"},
                        {"1", "1", "2", "2", "1", "0"},
                        "0"},
        TransactionCase{"RollbackByTheOutermostName",
                        {"BEGIN TRAN Dis; INSERT INTO K VALUES (1)", "BEGIN TRAN Ic",
                         "ROLLBACK TRAN Dis", "INSERT INTO K VALUES (3)"},
                        {"1", "2", "0", "0"},
                        "1"},
        TransactionCase{"RollbackToASavepointKeepsTheCount",
                        {"BEGIN TRAN; INSERT INTO K VALUES (1); SAVE TRAN s1",
                         "INSERT INTO K VALUES (2); SAVE TRANSACTION s2; INSERT INTO K VALUES (3)",
                         "ROLLBACK TRAN s2", "INSERT INTO K VALUES (4); ROLLBACK TRAN s1",
                         "INSERT INTO K VALUES (5); COMMIT"},
                        {"1", "1", "1", "1", "0"},
                        "2"},
        TransactionCase{"ASavepointNameTwiceRollsBackToTheLatest",
                        {"BEGIN TRAN; INSERT INTO K VALUES (1); SAVE TRAN a",
                         "INSERT INTO K VALUES (2); SAVE TRAN a; INSERT INTO K VALUES (3)",
                         "ROLLBACK TRAN a; ROLLBACK TRAN a", "COMMIT"},
                        {"1", "1", "1", "0"},
                        "2"},
        TransactionCase{"SavepointsInsideANestedBegin",
                        {"BEGIN TRAN; BEGIN TRAN; SAVE TRAN s; INSERT INTO K VALUES (1)",
                         "ROLLBACK TRAN s; COMMIT", "INSERT INTO K VALUES (2); COMMIT"},
                        {"2", "1", "0"},
                        "1"},
        TransactionCase{"WorkWordsAndAutocommitAfterwards",
                        {"BEGIN TRAN; INSERT INTO K VALUES (1); COMMIT WORK",
                         "INSERT INTO K VALUES (2)", "BEGIN TRAN; DELETE FROM K; ROLLBACK WORK"},
                        {"0", "0", "0"},
                        "2"},
        TransactionCase{"ASavepointBeforeTheFirstChange",
                        {"BEGIN TRAN; SAVE TRAN s; SELECT COUNT(*) FROM K",
                         "INSERT INTO K VALUES (1); ROLLBACK TRAN s",
                         "INSERT INTO K VALUES (2); COMMIT"},
                        {"1", "1", "0"},
                        "1"},
        TransactionCase{"OpenWhenTheClientGoes",
                        {"INSERT INTO K VALUES (1)", "BEGIN TRAN; INSERT INTO K VALUES (2)",
                         "UPDATE K SET A = A + 10"},
                        {"0", "1", "1"},
                        "1"}),
    [](const testing::TestParamInfo<TransactionCase>& info) { return info.param.name; });

// Under READ COMMITTED a statement holds its shared locks only while it reads: a transaction
// that has only read keeps no other client from changing the rows, and its next statement sees
// the change. (Were the read lock kept, the other client's INSERT would fail after the server's
// lock wait.)
TEST_F(StandinStatements, ATransactionThatHasOnlyReadHoldsNoLock) {
    Client reader(database_), writer(database_);
    EXPECT_EQ(value(reader, "BEGIN TRAN; SELECT COUNT(*) FROM K"), "0");
    run(writer, "INSERT INTO K VALUES (1)");
    EXPECT_EQ(value(reader, "SELECT COUNT(*) FROM K"), "1");
    // Its own change is undone by its ROLLBACK, the other client's is kept.
    run(reader, "INSERT INTO K VALUES (2)");
    EXPECT_EQ(value(reader, "SELECT COUNT(*) FROM K"), "2");
    run(reader, "ROLLBACK");
    EXPECT_EQ(value(writer, "SELECT COUNT(*) FROM K"), "1");
    EXPECT_EQ(value(reader, "SELECT @@TRANCOUNT"), "0");
}

TEST_F(StandinStatements, CommitOrRollbackWithoutATransactionFailWithSqlServersErrors) {
    Client c(database_);
    EXPECT_EQ(errorOf(c, "COMMIT"), 3902);
    EXPECT_EQ(errorOf(c, "ROLLBACK TRANSACTION"), 3903);
    EXPECT_EQ(errorOf(c, "SAVE TRAN s1"), 628);
    EXPECT_EQ(errorOf(c, "BEGIN TRAN; ROLLBACK TRAN Baska"), 6401);
    EXPECT_EQ(value(c, "SELECT @@TRANCOUNT"), "1");
    // Names of transactions and savepoints are case sensitive, whatever the collation.
    EXPECT_EQ(errorOf(c, "SAVE TRAN s1; ROLLBACK TRAN S1"), 6401);
    // A savepoint rolled back over is gone.
    EXPECT_EQ(errorOf(c, "SAVE TRAN s2; ROLLBACK TRAN s1; ROLLBACK TRAN s2"), 6401);
    EXPECT_EQ(value(c, "SELECT @@TRANCOUNT"), "1");
    EXPECT_EQ(errorOf(c, "CREATE DATABASE KUZ_STMT_ICERDE"), 226);
    EXPECT_EQ(errorOf(c, "COMMIT TRAN; COMMIT TRAN"), 3902);
    // These errors end only their statement: the batch goes on.
    EXPECT_EQ(errorOf(c, "ROLLBACK\r\nINSERT INTO K VALUES (9)"), 3903);
    EXPECT_EQ(value(c, "SELECT COUNT(*) FROM K WHERE A = 9"), "1");
}

TEST_F(StandinStatements, AStatementErrorKeepsTheTransactionUnlessXactAbortIsOn) {
    Client c(database_);
    // Without XACT_ABORT a duplicate key ends only its statement: the transaction and the batch
    // go on.
    EXPECT_EQ(errorOf(c, "BEGIN TRAN\r\nINSERT INTO K VALUES (1)\r\nINSERT INTO K VALUES (1)\r\n"
                         "INSERT INTO K VALUES (2)"),
              2627);
    EXPECT_EQ(value(c, "SELECT @@TRANCOUNT"), "1");
    EXPECT_EQ(value(c, "SELECT COUNT(*) FROM K"), "2");
    run(c, "COMMIT");
    // With XACT_ABORT ON the error rolls back and ends the transaction and the batch.
    EXPECT_EQ(errorOf(c, "SET XACT_ABORT ON\r\nBEGIN TRAN\r\nINSERT INTO K VALUES (3)\r\n"
                         "INSERT INTO K VALUES (1)\r\nINSERT INTO K VALUES (4)"),
              2627);
    EXPECT_EQ(value(c, "SELECT @@TRANCOUNT"), "0");
    EXPECT_EQ(value(c, "SELECT COUNT(*) FROM K"), "2");
    // And a missing table ends the batch even without XACT_ABORT, leaving the transaction open.
    EXPECT_EQ(errorOf(c, "SET XACT_ABORT OFF\r\nBEGIN TRAN\r\nINSERT INTO K VALUES (5)\r\n"
                         "SELECT * FROM YOK\r\nINSERT INTO K VALUES (6)"),
              208);
    EXPECT_EQ(value(c, "SELECT @@TRANCOUNT"), "1");
    EXPECT_EQ(value(c, "SELECT COUNT(*) FROM K"), "3");
    run(c, "ROLLBACK");
    EXPECT_EQ(value(c, "SELECT COUNT(*) FROM K"), "2");
}

TEST_F(StandinStatements, UseOfAnotherDatabaseIsRefusedWhileATransactionIsOpen) {
    Client c(database_);
    run(c, "BEGIN TRAN; INSERT INTO K VALUES (1)");
    try {
        run(c, "USE master");
        FAIL() << "USE was allowed";
    } catch (const OdbcFailure& e) {
        EXPECT_NE(std::string(e.what()).find("while a transaction is open"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(c.currentCatalog(), database_);
    run(c, "USE " + database_); // the same database is no change
    run(c, "COMMIT; USE master");
    EXPECT_EQ(c.currentCatalog(), "master");
}

// Each row: a batch run on a client of a database whose table K is empty, and the rows of
// its last result or the number of the error it fails with.
struct ScriptCase {
    const char* name;
    const char* sql;
    Rows rows;
    long error = 0;
};

class StandinScripts : public StandinStatements, public testing::WithParamInterface<ScriptCase> {};

TEST_P(StandinScripts, RunAsOnSqlServer) {
    const ScriptCase& t = GetParam();
    Client c(database_);
    if (t.error) {
        EXPECT_EQ(errorOf(c, t.sql), t.error);
        return;
    }
    std::vector<RawResult> r = run(c, t.sql);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().rows, t.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, StandinScripts,
    testing::Values(
        ScriptCase{"DeclaredWithAValueAndSet",
                   "DECLARE @x int = 5, @y int\r\nSET @y = @x + 1\r\nSELECT @x, @y",
                   Rows{{"5", "6"}}},
        ScriptCase{"NullUntilSet", "DECLARE @x int\r\nSELECT @x", Rows{{"<null>"}}},
        ScriptCase{"CompoundAssignment", "DECLARE @x int = 5\r\nSET @x *= 3\r\nSELECT @x",
                   Rows{{"15"}}},
        ScriptCase{"TextCutToItsLength", "DECLARE @s nvarchar(3) = N'abcdef'\r\nSELECT @s",
                   Rows{{"abc"}}},
        ScriptCase{"IntegerTakesTheWholePart", "DECLARE @i int = 2.9\r\nSELECT @i", Rows{{"2"}}},
        // A number meets the real as a real, a float widens it.
        ScriptCase{"ARealHoldsItsRoundedValue",
                   "DECLARE @r real = 0.1\r\nSELECT CASE WHEN @r = 0.1 THEN 1 ELSE 0 END, "
                   "CASE WHEN @r = 1e-1 THEN 1 ELSE 0 END",
                   Rows{{"1", "0"}}},
        ScriptCase{"SelectAssignsFromTheLastRow",
                   "INSERT INTO K VALUES (1), (2), (3)\r\nDECLARE @x int, @n int\r\n"
                   "SELECT @x = A, @n = A * 10 FROM K ORDER BY A\r\nSELECT @x, @n, @@ROWCOUNT",
                   Rows{{"3", "30", "3"}}},
        ScriptCase{"SelectWithoutRowsLeavesTheValue",
                   "DECLARE @x int = 7\r\nSELECT @x = A FROM K\r\nSELECT @x, @@ROWCOUNT",
                   Rows{{"7", "0"}}},
        ScriptCase{"UsedInAQuery",
                   "INSERT INTO K VALUES (1), (2), (3)\r\nDECLARE @least int = 2\r\n"
                   "SELECT A FROM K WHERE A >= @least ORDER BY A",
                   Rows{{"2"}, {"3"}}},
        ScriptCase{"RowCountOfAnUpdate",
                   "INSERT INTO K VALUES (1), (2)\r\nUPDATE K SET A = A + 10\r\nSELECT @@ROWCOUNT",
                   Rows{{"2"}}},
        ScriptCase{"RowCountAfterASetIsOne", "DECLARE @x int\r\nSET @x = 3\r\nSELECT @@ROWCOUNT",
                   Rows{{"1"}}},
        ScriptCase{"RowCountAfterPrintIsZero",
                   "INSERT INTO K VALUES (1)\r\nPRINT 'x'\r\nSELECT @@ROWCOUNT", Rows{{"0"}}},
        ScriptCase{"Undeclared", "SELECT @yok", {}, 137},
        ScriptCase{"SetOfAnUndeclared", "SET @yok = 1", {}, 137},
        ScriptCase{"DeclaredTwice", "DECLARE @x int\r\nDECLARE @X int", {}, 134},
        ScriptCase{"UnknownType", "DECLARE @x yoktip", {}, 2715},
        ScriptCase{"TextThatIsNoNumber", "DECLARE @x int = 'abc'", {}, 245},
        ScriptCase{"AssignmentMixedWithRetrieval", "DECLARE @x int\r\nSELECT @x = 1, 2", {}, 141}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    ControlOfFlow, StandinScripts,
    testing::Values(
        ScriptCase{"IfTrue", "IF 1 = 1 SELECT 'a' ELSE SELECT 'b'", Rows{{"a"}}},
        ScriptCase{"IfFalse", "IF 1 = 2 SELECT 'a' ELSE SELECT 'b'", Rows{{"b"}}},
        ScriptCase{"AnUnknownConditionIsFalse", "IF NULL = NULL SELECT 'a' ELSE SELECT 'b'",
                   Rows{{"b"}}},
        ScriptCase{"FalseWithoutElseRunsNothing", "SELECT 'before'\r\nIF 1 = 2 SELECT 'a'",
                   Rows{{"before"}}},
        ScriptCase{"ElseIf",
                   "DECLARE @x int = 2\r\nIF @x = 1 SELECT 'one'\r\nELSE IF @x = 2 SELECT 'two'"
                   "\r\nELSE SELECT 'many'",
                   Rows{{"two"}}},
        ScriptCase{"BlocksWithCaseInside",
                   "IF OBJECT_ID('dbo.K') IS NOT NULL\r\nBEGIN\r\n  INSERT INTO K VALUES (4)\r\n"
                   "  SELECT CASE WHEN COUNT(*) = 1 THEN 'one' ELSE 'other' END FROM K\r\n"
                   "END\r\nELSE\r\nBEGIN\r\n  SELECT 'no table'\r\nEND",
                   Rows{{"one"}}},
        ScriptCase{"IfNotExistsInsert",
                   "IF NOT EXISTS (SELECT * FROM K WHERE A = 9) INSERT INTO K VALUES (9)\r\n"
                   "IF NOT EXISTS (SELECT * FROM K WHERE A = 9) INSERT INTO K VALUES (9)\r\n"
                   "SELECT COUNT(*) FROM K",
                   Rows{{"1"}}},
        ScriptCase{"DropTableIfExistsIsOneStatement",
                   "CREATE TABLE GECICI (A int)\r\nDROP TABLE IF EXISTS GECICI\r\n"
                   "SELECT OBJECT_ID('GECICI')",
                   Rows{{"<null>"}}},
        ScriptCase{"DatabaseAndObjectNumbers",
                   "SELECT DB_ID('master'), DB_ID('KUZ_YOK'), DB_ID(DB_NAME()) - DB_ID(), "
                   "CASE WHEN OBJECT_ID('[dbo].[K]', 'U') > 0 THEN 'K' END, OBJECT_ID('YOK'), "
                   "OBJECT_ID('K', 'P')",
                   Rows{{"1", "<null>", "0", "K", "<null>", "<null>"}}},
        ScriptCase{"ReturnEndsTheBatch", "SELECT 1\r\nIF 1 = 1 RETURN\r\nSELECT 2", Rows{{"1"}}},
        ScriptCase{"ElseWithoutIf", "SELECT 1\r\nELSE SELECT 2", {}, 102},
        ScriptCase{"EndWithoutBegin", "SELECT 1\r\nEND", {}, 102},
        ScriptCase{"BeginWithoutEnd", "IF 1 = 1\r\nBEGIN\r\n  SELECT 1", {}, 102},
        ScriptCase{"ExecOfAMissingProcedure", "EXEC dbo.YokProsedur 1, 'a'", {}, 2812},
        ScriptCase{"AFirstWordIsAProcedureCall", "YokProsedur 1, 'a'", {}, 2812},
        ScriptCase{"WhileIsRefused", "WHILE 1 = 0 SELECT 1", {}, 50000},
        ScriptCase{"RaiserrorFollowedByAWord", "RAISERROR('x', 16, 1) yok", {}, 102},
        ScriptCase{"GotoSkipsForward",
                   "INSERT INTO K VALUES (1)\r\nGOTO done\r\nINSERT INTO K VALUES (2)\r\n"
                   "done:\r\nSELECT COUNT(*) FROM K",
                   Rows{{"1"}}},
        ScriptCase{"GotoLoopsBack",
                   "DECLARE @i int = 0\r\nagain: SET @i += 1\r\nINSERT INTO K VALUES (@i)\r\n"
                   "IF @i < 4 GOTO again\r\nSELECT COUNT(*), MAX(A) FROM K",
                   Rows{{"4", "4"}}},
        ScriptCase{"GotoLeavesABlock",
                   "IF 1 = 1\r\nBEGIN\r\n  GOTO out\r\n  SELECT 'in'\r\nEND\r\nSELECT "
                   "'after'\r\nout:\r\nSELECT 'out'",
                   Rows{{"out"}}},
        ScriptCase{"ALabelFirstIsNoProcedureCall", "start:\r\nSELECT 1", Rows{{"1"}}},
        ScriptCase{"GotoAMissingLabel", "SELECT 1\r\nGOTO yok", {}, 133},
        ScriptCase{"ALabelDeclaredTwice", "twice:\r\nSELECT 1\r\ntwice:", {}, 132},
        ScriptCase{"GotoWithoutALabel", "GOTO", {}, 102}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Arithmetic, StandinScripts,
    testing::Values(
        ScriptCase{"IntegerDivisionByZero", "SELECT 1 / 0", {}, 8134},
        ScriptCase{
            "DecimalDivisionByZero", "DECLARE @d decimal(10,2) = 0\r\nSELECT 1.5 / @d", {}, 8134},
        ScriptCase{"FloatDivisionByZero", "SELECT CAST(1 AS float) / 0", {}, 8134},
        ScriptCase{"ModuloByZero", "SELECT 7 % 0", {}, 8134},
        ScriptCase{"DivisionByZeroInWhere",
                   "INSERT INTO K VALUES (1)\r\nSELECT A FROM K WHERE 1 / (A - 1) = 1",
                   {},
                   8134},
        ScriptCase{"IntOverflow", "SELECT 2147483647 + 1", {}, 8115},
        ScriptCase{
            "NegatedIntMinimumOverflows", "DECLARE @i int = -2147483648\r\nSELECT -@i", {}, 8115},
        // A text meets a number: the number's type wins, and the text must convert to it.
        ScriptCase{"TextPlusIntIsAnInt", "SELECT '5' + 1", Rows{{"6"}}},
        ScriptCase{"TextThatIsNoIntPlusInt", "SELECT 'a' + 1", {}, 245},
        ScriptCase{"TextThatIsNoDecimalPlusDecimal", "SELECT 'a' + 1.5", {}, 8114},
        // SQL Server gives decimal(38,35) here, computing the 74-place product exactly; the
        // stand-in's 128 bits cannot hold it, so it refuses instead of answering otherwise.
        ScriptCase{"AnIntermediateBeyond38DigitsIsRefused",
                   "DECLARE @x decimal(38,37) = 0.1234567890123456789012345678901234567\r\n"
                   "SELECT @x * @x",
                   {},
                   50000},
        ScriptCase{"CastBeyondThePrecision", "SELECT CAST(123.4 AS decimal(3,1))", {}, 8115},
        // 748.58 is decimal(5,2), which cannot hold 1000.00.
        ScriptCase{"RoundBeyondThePrecision", "SELECT ROUND(748.58, -3)", {}, 8115},
        ScriptCase{"IntegerDivisionTruncatesTowardZero", "SELECT -7 / 2, -7 % 2",
                   Rows{{"-3", "-1"}}},
        ScriptCase{"UpdateComputesExactly",
                   "CREATE TABLE D (X decimal(28,9))\r\nINSERT INTO D VALUES (1234567.123456789)"
                   "\r\nUPDATE D SET X = X + 0.000000001 WHERE X * 2 > 2469134\r\nSELECT X FROM D",
                   Rows{{"1234567.123456790"}}},
        ScriptCase{"DecimalVariableAccumulatesExactly",
                   "DECLARE @t decimal(28,9) = 0\r\nSET @t += 1234567.123456789\r\n"
                   "SET @t += 0.000000001\r\nSELECT @t",
                   Rows{{"1234567.123456790"}}}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

// A division by zero ends its statement only: the batch goes on, the transaction stays.
TEST_F(StandinStatements, ADivisionByZeroEndsOnlyItsStatement) {
    Client c(database_);
    EXPECT_EQ(errorOf(c, "BEGIN TRAN\r\nINSERT INTO K VALUES (1 / 0)\r\nINSERT INTO K VALUES (2)"),
              8134);
    EXPECT_EQ(value(c, "SELECT @@TRANCOUNT, COUNT(*) FROM K"), "1");
    EXPECT_EQ(value(c, "SELECT COUNT(*) FROM K"), "1");
    run(c, "ROLLBACK");
}

// A statement nested too deeply fails before any of its batch runs: with SQL Server's 191, or
// 125 for CASE beyond its ten levels. The server goes on serving that client and every other.
TEST_F(StandinStatements, TooDeepANestingIsRefusedAndTheServerGoesOn) {
    auto repeated = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    auto cases = [&](int levels) {
        return "SELECT " + repeated("CASE WHEN 1 = 1 THEN ", levels) + "1" +
               repeated(" END", levels);
    };
    const struct {
        std::string sql;
        int error;
    } deep[] = {
        {"SELECT " + repeated("(", 10000) + "1" + repeated(")", 10000), 191},
        {"SELECT " + repeated("(SELECT ", 6000) + "1" + repeated(")", 6000), 191},
        {"SELECT " + repeated("- ", 100000) + "1", 191},
        {"SELECT 1 WHERE " + repeated("NOT ", 100000) + "1 = 1", 191},
        {repeated("IF 1 = 1 ", 100000) + "SELECT 1", 191},
        {cases(11), 125},
        {cases(30), 125},
        {"SELECT 1 WHERE 1 IN (" + cases(11) + ")", 125},
    };
    Client c(database_);
    for (const auto& [sql, error] : deep) {
        EXPECT_EQ(errorOf(c, "INSERT INTO K VALUES (1)\r\n" + sql), error) << sql.substr(0, 30);
        EXPECT_EQ(value(c, "SELECT COUNT(*) FROM K"), "0");
        Client other(database_);
        EXPECT_EQ(value(other, "SELECT 2"), "2");
    }
    // Ten levels are within SQL Server's limit, and CASEs one after another add no level.
    EXPECT_EQ(value(c, cases(10)), "1");
    EXPECT_EQ(value(c, "SELECT " + repeated("CASE WHEN 1 = 1 THEN 1 END + ", 12) + "1"), "13");
}

// SQL Server sends an expression without an alias with an empty name; an alias or a column
// gives its name.
TEST_F(StandinStatements, ExpressionsWithoutAnAliasHaveNoName) {
    Client c(database_);
    const std::vector<RawResult> r =
        run(c, "SELECT @@TRANCOUNT, 1 + 1, COUNT(*), COUNT(*) AS n, K.A, A, N'x' + N'y', "
               "CASE WHEN 1 = 1 THEN 1 END FROM K GROUP BY A");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].names, (std::vector<std::string>{"", "", "", "n", "A", "A", "", ""}));
}

TEST_F(StandinStatements, AMissingProcedureEndsOnlyItsStatement) {
    Client c(database_);
    EXPECT_EQ(errorOf(c, "YokProsedur\r\nINSERT INTO K VALUES (1)"), 2812);
    EXPECT_EQ(errorOf(c, "EXEC YokProsedur\r\nINSERT INTO K VALUES (2)"), 2812);
    EXPECT_EQ(value(c, "SELECT COUNT(*) FROM K"), "2");
}

TEST_F(StandinStatements, RaiserrorReportsItsTextAndTheBatchGoesOn) {
    Client c(database_);
    try {
        run(c, "SET XACT_ABORT ON\r\nBEGIN TRAN\r\nDECLARE @n int = 5\r\n"
               "RAISERROR('Kayit %s: %d satir %%', 16, 1, N'K', @n)\r\nINSERT INTO K VALUES (1)");
        FAIL() << "no error";
    } catch (const OdbcFailure& e) {
        EXPECT_EQ(e.nativeError, 50000);
        EXPECT_NE(std::string(e.what()).find("Kayit K: 5 satir %"), std::string::npos) << e.what();
    }
    // XACT_ABORT does not apply to RAISERROR: the transaction is still open.
    EXPECT_EQ(value(c, "SELECT @@TRANCOUNT"), "1");
    run(c, "COMMIT");
    EXPECT_EQ(value(c, "SELECT COUNT(*) FROM K"), "1");
}

TEST_F(StandinStatements, ACancelStopsTheBatchAndTheConnectionGoesOn) {
    Client c(database_);
    // The first insert in a batch of its own: the cancel can reach the server as soon as it
    // has the second batch, before any of its statements has run.
    run(c, "BEGIN TRAN\r\nINSERT INTO K VALUES (1)");
    RawStatement s(c);
    const std::string wait = "WAITFOR DELAY '00:00:30'";
    std::thread canceller([&] {
        // Once the server has the batch, the driver is waiting for its answer.
        while (server().log().find(wait) == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        SQLCancel(s.handle());
    });
    try {
        s.run(wait + "\r\nINSERT INTO K VALUES (2)");
        ADD_FAILURE() << "the batch was not cancelled";
    } catch (const OdbcFailure& e) {
        EXPECT_EQ(e.sqlState, "HY008") << e.what();
    }
    canceller.join();
    // The statements after the wait did not run; the transaction stays open, as
    // XACT_ABORT is off.
    EXPECT_EQ(run(c, "SELECT MAX(A), @@TRANCOUNT FROM K").back().rows, (Rows{{"1", "1"}}));
    run(c, "ROLLBACK");
}

TEST_F(StandinStatements, ACancelEndsALoopOfGoto) {
    Client c(database_);
    RawStatement s(c);
    const std::string loop = "again:\r\nINSERT INTO K SELECT COUNT(*) + 1 FROM K\r\nGOTO again";
    std::thread canceller([&] {
        while (server().log().find("GOTO again") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SQLCancel(s.handle());
    });
    try {
        s.run(loop);
        ADD_FAILURE() << "the loop was not cancelled";
    } catch (const OdbcFailure& e) {
        EXPECT_EQ(e.sqlState, "HY008") << e.what();
    }
    canceller.join();
    // It went round more than once before the cancel, and the connection goes on.
    EXPECT_GT(std::stol(run(c, "SELECT COUNT(*) FROM K").back().rows[0][0]), 1);
}

TEST_F(StandinStatements, ParametersAndVariablesLiveTogether) {
    Client c(database_);
    RawStatement s(c);
    SQLINTEGER in = 41;
    SQLLEN length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_LONG,
                                               SQL_INTEGER, 0, 0, &in, 0, &length)));
    // The driver sends this through sp_executesql with the marker as @P1.
    std::vector<RawResult> r = s.run("DECLARE @x int = ?\r\nSET @x = @x + 1\r\nSELECT @x");
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().rows, (Rows{{"42"}}));
    // Variables end with their batch.
    EXPECT_EQ(errorOf(c, "SELECT @x"), 137);
}

TEST_F(StandinStatements, GoIsNoKeywordOnTheServer) {
    Client c(database_);
    // After SELECT 1 the word is the column's name, and a later statement runs as well.
    std::vector<RawResult> r = run(c, "SELECT 1\r\nGO\r\nSELECT 2 AS B\r\n");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].names, (std::vector<std::string>{"GO"}));
    EXPECT_EQ(r[0].rows, (Rows{{"1"}}));
    EXPECT_EQ(r[1].rows, (Rows{{"2"}}));
    // After an INSERT it is a syntax error, and nothing of the batch has run.
    EXPECT_EQ(errorOf(c, "INSERT INTO K VALUES (1)\r\nGO\r\n"), 102);
    EXPECT_EQ(value(c, "SELECT COUNT(*) FROM K"), "0");
}

namespace {

// A LOGIN7 message for user sa: the fixed part of 94 bytes, then the user name and password as
// UTF-16LE, the password with its nibbles swapped and XORed with 0xA5.
std::string loginMessage(const std::string& user, const std::string& password) {
    std::string record(94, '\0');
    auto u16 = [&](size_t at, size_t v) {
        record[at] = static_cast<char>(v & 0xFF);
        record[at + 1] = static_cast<char>(v >> 8);
    };
    auto wide = [](const std::string& ascii, bool scramble) {
        std::string out;
        for (char ch : ascii) {
            out += ch;
            out += '\0';
        }
        if (scramble)
            for (char& ch : out) {
                const auto b = static_cast<unsigned char>(ch);
                ch = static_cast<char>((((b & 0x0F) << 4) | (b >> 4)) ^ 0xA5);
            }
        return out;
    };
    record[4] = 0x04; // TDS 7.4, stored as 0x74000004 read little-endian
    record[7] = 0x74;
    u16(8, 4096);
    u16(40, 94);
    u16(42, user.size());
    u16(44, 94 + user.size() * 2);
    u16(46, password.size());
    record += wide(user, false) + wide(password, true);
    u16(0, record.size());
    std::string packet = {0x10, 0x01, 0, 0, 0, 0, 1, 0};
    packet[2] = static_cast<char>((record.size() + 8) >> 8);
    packet[3] = static_cast<char>((record.size() + 8) & 0xFF);
    return packet + record;
}

// A client speaking TDS over a socket of its own, to see the server's messages as they are.
class RawClient {
public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect");
        // A message that never comes fails the test instead of stopping it.
        timeval limit{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sendRaw(loginMessage(StandinServer::user, StandinServer::password));
        if (readMessage().find('\xAD') == std::string::npos)
            throw std::runtime_error("no login acknowledgement");
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void sendBatch(const std::string& ascii) {
        std::string text;
        for (char ch : ascii) {
            text += ch;
            text += '\0';
        }
        sendRaw(packet(0x01, text));
    }
    void sendAttention() { sendRaw(packet(0x06, "")); }

    // The payload of the next whole message: packets up to the one marked as the last.
    std::string readMessage() {
        std::string payload;
        for (;;) {
            const std::string header = readExactly(8);
            const size_t length = (static_cast<unsigned char>(header[2]) << 8) |
                                  static_cast<unsigned char>(header[3]);
            payload += readExactly(length - 8);
            if (header[1] & 0x01)
                return payload;
        }
    }

private:
    static std::string packet(char type, const std::string& payload) {
        const size_t length = payload.size() + 8;
        std::string p = {
            type, 0x01, static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), 0, 0,
            1,    0};
        return p + payload;
    }
    void sendRaw(const std::string& bytes) {
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot send");
    }
    std::string readExactly(size_t size) {
        std::string out(size, '\0');
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ::recv(fd_, out.data() + got, size - got, 0);
            if (n <= 0)
                throw std::runtime_error("no message from the server");
            got += static_cast<size_t>(n);
        }
        return out;
    }

    int fd_;
};

// The status of the DONE token that ends a message.
unsigned lastDoneStatus(const std::string& message) {
    if (message.size() < 13 || static_cast<unsigned char>(message[message.size() - 13]) != 0xFD)
        return ~0u;
    return static_cast<unsigned char>(message[message.size() - 12]) |
           (static_cast<unsigned char>(message[message.size() - 11]) << 8);
}

struct ProcessUse {
    long threads = 0;
    long mappings = 0;
};

ProcessUse processUse(pid_t pid) {
    ProcessUse use;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            use.threads = std::stol(line.substr(8));
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        ++use.mappings;
    return use;
}

} // namespace

TEST(StandinResources, ThreadsAndMemoryStayFlatOverManyConnections) {
    StandinServer server;
    for (int i = 0; i < 20; ++i)
        RawClient{server.port()};
    const ProcessUse before = processUse(server.pid());
    for (int i = 0; i < 2000; ++i)
        RawClient{server.port()};
    const ProcessUse after = processUse(server.pid());
    // A thread that has served its client may still be ending: a few are allowed, not one per
    // connection.
    EXPECT_LE(after.threads, before.threads + 4) << "threads before: " << before.threads;
    EXPECT_LE(after.mappings, before.mappings + 16) << "mappings before: " << before.mappings;
    EXPECT_GT(before.threads, 0);
}

TEST(StandinAttention, IsAcknowledgedByAMessageOfItsOwn) {
    StandinServer server;
    RawClient c(server.port());
    c.sendBatch("SELECT 1 AS A\r\nWAITFOR DELAY '00:00:30'\r\nSELECT 2 AS B");
    c.sendAttention();
    // The interrupted response ends as it stands, its last DONE without the attention bit; the
    // acknowledgement is a message holding only a DONE with that bit (DONE_ATTN, 0x20).
    const std::string interrupted = c.readMessage();
    EXPECT_EQ(lastDoneStatus(interrupted) & 0x21u, 0u);
    EXPECT_NE(interrupted.find('A'), std::string::npos);
    const std::string acknowledgement = c.readMessage();
    EXPECT_EQ(acknowledgement.size(), 13u);
    EXPECT_EQ(lastDoneStatus(acknowledgement), 0x20u);
    // The connection goes on.
    c.sendBatch("SELECT 3 AS C");
    const std::string next = c.readMessage();
    EXPECT_EQ(lastDoneStatus(next), 0x10u); // the final DONE, with its row count
    EXPECT_NE(next.find('C'), std::string::npos);
}

TEST(StandinTransactionChanges, AreReportedWithTheTransactionsDescriptor) {
    StandinServer server;
    RawClient c(server.port());
    // ENVCHANGE (0xE3): type 8 carries the new descriptor (8 bytes) and no old value; types 9
    // and 10 carry no new value and the old descriptor. Only the outermost BEGIN and the
    // COMMIT that ends the transaction report one.
    auto change = [](const std::string& message, int type) -> std::string {
        for (size_t at = message.find('\xE3'); at != std::string::npos;
             at = message.find('\xE3', at + 1))
            if (at + 3 < message.size() && message[at + 3] == static_cast<char>(type))
                return message.substr(at + 4, static_cast<unsigned char>(message[at + 1]) - 1);
        return {};
    };
    c.sendBatch("BEGIN TRAN\r\nBEGIN TRAN");
    const std::string began = change(c.readMessage(), 8);
    ASSERT_EQ(began.size(), 10u);
    EXPECT_EQ(began[0], 8);
    EXPECT_EQ(began[9], 0);
    c.sendBatch("COMMIT");
    EXPECT_EQ(change(c.readMessage(), 9), "");
    c.sendBatch("COMMIT");
    EXPECT_EQ(change(c.readMessage(), 9), std::string(1, '\0') + began.substr(0, 9));
    c.sendBatch("BEGIN TRAN\r\nROLLBACK");
    const std::string message = c.readMessage();
    const std::string next = change(message, 8);
    ASSERT_EQ(next.size(), 10u);
    EXPECT_NE(next, began); // a new transaction, a new descriptor
    EXPECT_EQ(change(message, 10), std::string(1, '\0') + next.substr(0, 9));
}

// An ODBC client with autocommit off: the driver opens the transaction with a
// transaction-manager request, and SQLEndTran commits or rolls back and opens the next one.
TEST_F(StandinStatements, AutocommitOffKeepsOrUndoesWithSqlEndTran) {
    Client c(database_);
    Client other(database_);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(
        c.handle(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)));
    run(c, "INSERT INTO K VALUES (1)");
    EXPECT_EQ(value(c, "SELECT @@TRANCOUNT"), "1");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, c.handle(), SQL_COMMIT)));
    EXPECT_EQ(value(other, "SELECT COUNT(*) FROM K"), "1");
    // The commit began the next transaction, which a rollback undoes.
    EXPECT_EQ(value(c, "SELECT @@TRANCOUNT"), "1");
    run(c, "INSERT INTO K VALUES (2)");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, c.handle(), SQL_ROLLBACK)));
    EXPECT_EQ(value(c, "SELECT COUNT(*) FROM K"), "1");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(
        c.handle(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0)));
    EXPECT_EQ(value(c, "SELECT @@TRANCOUNT"), "0");
    run(c, "INSERT INTO K VALUES (3)");
    EXPECT_EQ(value(other, "SELECT COUNT(*) FROM K"), "2");
    const std::string log = server().log();
    EXPECT_NE(log.find("TM " + database_ + "\tBEGIN TRAN"), std::string::npos) << log;
}
