// The stand-in server through FreeTDS's own clients: its ODBC driver and tsql.
#include "support/RawOdbc.h"
#include "support/StandinServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kuz::test;

namespace {

const std::string company = "KUZ_ANKARA_" + std::to_string(thisYear());

class Standin : public WithSharedStandin<testing::Test> {
protected:
    // Makes a new RawStatement for each batch, so statement attributes never carry over between
    // calls. It returns one RawResult for each result the batch reports, and errors surface as
    // OdbcFailure.
    std::vector<RawResult> run(RawConnection& c, const std::string& sql) {
        RawStatement s(c);
        return s.run(sql);
    }
};

// Collects field i of every row in order. For example, rows {{"1","bir"},{"2","iki"}} with i = 1
// give {"bir","iki"}.
std::vector<std::string> column(const RawResult& r, size_t i) {
    std::vector<std::string> out;
    for (const auto& row : r.rows)
        out.push_back(row[i]);
    return out;
}

// Reads the command's standard output in 4096-byte chunks until fread returns 0. Error text is
// captured only when the command itself redirects it with 2>&1, as every caller here does.
std::string shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, p))
        out.append(buffer, n);
    pclose(p);
    return out;
}

} // namespace

// The default connection string logs in as sa and must land in master. The same string with
// "wrong" must be refused, both in the client's error text and in the server's own log.
TEST_F(Standin, LoginIsCheckedAndStartsInMaster) {
    RawConnection c(server().odbcString());
    EXPECT_EQ(c.currentCatalog(), "master");
    try {
        RawConnection refused(server().odbcString("wrong"));
        FAIL() << "a wrong password was accepted";
    } catch (const OdbcFailure& e) {
        EXPECT_NE(std::string(e.what()).find("Login failed for user 'sa'."), std::string::npos)
            << e.what();
    }
    EXPECT_NE(server().log().find("LOGIN sa refused"), std::string::npos);
}

// Pipes the query, go and exit into tsql using protocol 7.4, and timeout 20 bounds a hang. The
// password comes last, so the same base serves both the accepted and the refused login. Logging
// into the company database is what makes the DEM tables visible.
TEST_F(Standin, TsqlLogsInAndIsRefusedWithTheServersMessage) {
    const std::string base =
        "printf '%s\\n' \"select name from sys.tables where name like N'DEM%'\" "
        "go exit | "
        "TDSVER=7.4 timeout 20 tsql -H 127.0.0.1 -p " +
        std::to_string(server().port()) + " -U sa -D " + company + " -P ";
    std::string ok = shell(base + "'Kuz.2026!' 2>&1");
    EXPECT_NE(ok.find("DEMHAR"), std::string::npos) << ok;
    EXPECT_NE(ok.find("DEMKART"), std::string::npos) << ok;
    std::string refused = shell(base + "nope 2>&1");
    EXPECT_NE(refused.find("Login failed for user 'sa'."), std::string::npos) << refused;
}

// The connection's current catalog has to follow each USE, whether the name is bare or bracketed.
TEST_F(Standin, UseSwitchesTheCurrentDatabaseAndRefusesAMissingOne) {
    RawConnection c(server().odbcString());
    run(c, "USE " + company);
    EXPECT_EQ(c.currentCatalog(), company);
    run(c, "USE [KUZ_MASTER]");
    EXPECT_EQ(c.currentCatalog(), "KUZ_MASTER");
    // The switch also follows USE inside a longer batch.
    run(c, "SELECT 1\r\nUSE " + company + "\r\nSELECT DB_NAME()");
    EXPECT_EQ(c.currentCatalog(), company);
    try {
        run(c, "USE KUZ_YOK_1999");
        FAIL();
    } catch (const OdbcFailure& e) {
        EXPECT_EQ(e.nativeError, 911);
        EXPECT_NE(std::string(e.what()).find("Database 'KUZ_YOK_1999' does not exist. Make sure "
                                             "that the name is entered correctly."),
                  std::string::npos);
    }
    // A failed USE leaves the catalog where the previous batch left it.
    EXPECT_EQ(c.currentCatalog(), company);
}

TEST_F(Standin, CataloguesListDatabasesAndTables) {
    RawConnection c(server().odbcString());
    // A single SELECT gives exactly one result set, and its column names must come back as
    // written.
    auto dbs = run(c, "SELECT name,filename FROM master.dbo.sysdatabases WHERE name like '%' ");
    ASSERT_EQ(dbs.size(), 1u);
    std::vector<std::string> names = column(dbs[0], 0);
    for (const char* n :
         {"master", "model", "msdb", "tempdb", "KUZ_MASTER", "KUZ_MASTERV8", "KUZ_MASTERSB"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    EXPECT_EQ(dbs[0].names, (std::vector<std::string>{"name", "filename"}));
    // The pattern picks out the per-year company databases, and the test expects exactly four of
    // them.
    auto pattern = run(c, "SELECT name FROM master.dbo.sysdatabases WHERE name like 'KUZ_%_" +
                              std::to_string(thisYear()) + "'");
    EXPECT_EQ(pattern[0].rows.size(), 4u);

    run(c, "USE " + company);
    auto tables = run(c, "select name from sys.tables Where name Like '%HAR%'");
    std::vector<std::string> t = column(tables[0], 0);
    // Sorted because the query sets no order.
    std::sort(t.begin(), t.end());
    EXPECT_EQ(t, (std::vector<std::string>{"DEMHAR", "MUHHAR"}));
}

TEST_F(Standin, TheStandardCatalogueViewsGiveATablesPrimaryKey) {
    RawConnection c(server().odbcString());
    run(c, "USE " + company);
    // Joins the constraint views on both constraint and table name and orders by ordinal position,
    // so the key columns must arrive in declared order: SABITMODUL, then SABITKONU.
    auto key =
        run(c, "SELECT KCU.COLUMN_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS TC "
               "JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE KCU "
               "ON KCU.CONSTRAINT_NAME = TC.CONSTRAINT_NAME AND KCU.TABLE_NAME = TC.TABLE_NAME "
               "WHERE TC.CONSTRAINT_TYPE = 'PRIMARY KEY' AND TC.TABLE_NAME = 'SABITLER' "
               "ORDER BY KCU.ORDINAL_POSITION");
    EXPECT_EQ(column(key[0], 0), (std::vector<std::string>{"SABITMODUL", "SABITKONU"}));
    auto columns = run(c, "SELECT COLUMN_NAME, DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS "
                          "WHERE TABLE_NAME = 'MUHHAR' AND COLUMN_NAME = 'MUHHARTUTAR'");
    // DATA_TYPE is the bare type name, with no precision or scale.
    EXPECT_EQ(columns[0].rows, (std::vector<std::vector<std::string>>{{"MUHHARTUTAR", "decimal"}}));
}

TEST_F(Standin, ABatchCarriesSeveralStatementsAndResults) {
    RawConnection c(server().odbcString());
    // USE of a database the same batch creates fails the batch before it runs, as on SQL
    // Server, which resolves USE when it compiles the batch.
    try {
        run(c, "CREATE DATABASE KUZ_BATCH_1; USE KUZ_BATCH_1");
        FAIL() << "USE of a database created in its own batch was allowed";
    } catch (const OdbcFailure& e) {
        EXPECT_EQ(e.nativeError, 911);
    }
    // Run as separate batches, CREATE and then USE succeed where the single batch above failed.
    run(c, "CREATE DATABASE KUZ_BATCH_1");
    run(c, "USE KUZ_BATCH_1");
    auto r = run(c, "CREATE TABLE T (A int, B nvarchar(10))\r\n"
                    "INSERT INTO T VALUES (1, N'bir'), (2, N'iki')\r\n"
                    "UPDATE T SET B = N'değişti' WHERE A = 2\r\n"
                    "SELECT A, B FROM T ORDER BY A");
    // CREATE TABLE reports no row count, so ODBC shows no result for it.
    ASSERT_EQ(r.size(), 3u);
    // After CREATE TABLE drops out, INSERT is r[0] with 2 rows, UPDATE is r[1] with 1 row, and the
    // SELECT is r[2]. The nvarchar column must keep its non-ASCII letters.
    EXPECT_EQ(r[0].rowCount, 2);
    EXPECT_EQ(r[1].rowCount, 1);
    EXPECT_EQ(r[2].rows, (std::vector<std::vector<std::string>>{{"1", "bir"}, {"2", "değişti"}}));
    auto top = run(c, "SELECT TOP 1 [A] FROM [dbo].[T] ORDER BY A DESC");
    EXPECT_EQ(top[0].rows, (std::vector<std::vector<std::string>>{{"2"}}));
    // Leaves the database before dropping it, so that a later run can create KUZ_BATCH_1 again.
    run(c, "USE master; DROP DATABASE KUZ_BATCH_1");
}

TEST_F(Standin, ErrorsCarrySqlServersNumbersAndTexts) {
    RawConnection c(server().odbcString());
    run(c, "USE " + company);
    // The cases run in order on one connection, so CKTEST, created by the first CHECK case, is
    // still there for the next case. Texts are matched as substrings, which lets the first CHECK
    // message stop before the database name.
    const struct {
        const char* sql;
        long number;
        const char* text;
    } cases[] = {
        {"SELECT * FROM YOKTABLO", 208, "Invalid object name 'YOKTABLO'."},
        {"SELECT YOKKOLON FROM DEMKART", 207, "Invalid column name 'YOKKOLON'."},
        {"SELECT * FROM DEMKART WHERE", 102, "Incorrect syntax near 'WHERE'."},
        {"SELECT * FRM DEMKART", 102, "Incorrect syntax near"},
        // GO is no keyword on the server: after a CREATE TABLE it is a syntax error.
        {"CREATE TABLE GOTEST (A int)\r\nGO\r\nSELECT 2\r\n", 102, "Incorrect syntax near 'GO'."},
        {"SELECT * FROM MUHHAR WHERE MUHHARREFNO='20'24'", 105, "Unclosed quotation mark"},
        {"INSERT INTO DEMKART (DMKKOD) VALUES (N'DMB-100')", 2627, "Violation of PRIMARY KEY"},
        {"CREATE TABLE CKTEST (A int CONSTRAINT CK_CKTEST_A CHECK (A > 0))\r\n"
         "INSERT INTO CKTEST VALUES (0)",
         547,
         "The INSERT statement conflicted with the CHECK constraint \"CK_CKTEST_A\". The conflict "
         "occurred in database \"KUZ_"},
        {"INSERT INTO CKTEST VALUES (1)\r\nUPDATE dbo.CKTEST SET A = -1", 547,
         "The UPDATE statement conflicted with the CHECK constraint \"CK_CKTEST_A\"."},
    };
    // ADD_FAILURE instead of FAIL lets the loop go on to the remaining cases.
    for (const auto& k : cases) {
        try {
            run(c, k.sql);
            ADD_FAILURE() << "no error for " << k.sql;
        } catch (const OdbcFailure& e) {
            EXPECT_EQ(e.nativeError, k.number) << k.sql;
            EXPECT_NE(std::string(e.what()).find(k.text), std::string::npos) << e.what();
        }
    }
}

TEST_F(Standin, ASyntaxErrorStopsTheWholeBatchBeforeItRuns) {
    RawConnection c(server().odbcString());
    run(c, "USE " + company);
    // The UPDATE comes before the syntax error. A count of 0 afterwards shows that it never ran.
    EXPECT_THROW(run(c, "UPDATE SABITLER SET SABITDEGER = N'x'\r\nSELECT * FROM WHERE"),
                 OdbcFailure);
    auto r = run(c, "SELECT COUNT(*) FROM SABITLER WHERE SABITDEGER = N'x'");
    EXPECT_EQ(r[0].rows[0][0], "0");
}

TEST_F(Standin, DecimalsKeepTheirDigitsAndTypesFollowTheColumns) {
    RawConnection c(server().odbcString());
    run(c, "CREATE DATABASE KUZ_TYPES_1");
    run(c, "USE KUZ_TYPES_1");
    run(c, "CREATE TABLE V (K nvarchar(40), D decimal(28,9), F float, I int, B bigint, "
           "T datetime, X bit)");
    // The three rows cover a full row, a row of NULLs, and negative values with an early datetime.
    run(c, "INSERT INTO V VALUES (N'Çığ öğüş İı', 1234567.891, 0.1, 7, 9000000000, "
           "'2021-03-15 10:20:30.500', 1)");
    run(c, "INSERT INTO V VALUES (N'küçük', 0.000000001, NULL, NULL, NULL, NULL, NULL)");
    run(c, "INSERT INTO V VALUES (NULL, -98765432109.123, -2.5, -1, -1, '1899-12-30', 0)");
    auto r = run(c, "SELECT K, D, F, I, B, T, X FROM V");
    ASSERT_EQ(r[0].rows.size(), 3u);
    EXPECT_EQ(r[0].types,
              (std::vector<SQLSMALLINT>{SQL_WVARCHAR, SQL_NUMERIC, SQL_DOUBLE, SQL_INTEGER,
                                        SQL_BIGINT, SQL_TYPE_TIMESTAMP, SQL_BIT}));
    // These follow decimal(28,9): precision 28 as the size, scale 9 as the scale.
    EXPECT_EQ(r[0].sizes[1], 28u);
    EXPECT_EQ(r[0].scales[1], 9);
    // The float is compared as a number and then overwritten, so how its digits happen to be
    // printed cannot fail the row comparison.
    EXPECT_DOUBLE_EQ(std::stod(r[0].rows[0][2]), 0.1);
    r[0].rows[0][2] = "0.1";
    // Decimals are padded to scale 9, so 1234567.891 reads "1234567.891000000". SQL NULL reads
    // "<null>".
    EXPECT_EQ(r[0].rows[0],
              (std::vector<std::string>{"Çığ öğüş İı", "1234567.891000000", "0.1", "7",
                                        "9000000000", "2021-03-15 10:20:30.500", "1"}));
    EXPECT_EQ(r[0].rows[1], (std::vector<std::string>{"küçük", "0.000000001", "<null>", "<null>",
                                                      "<null>", "<null>", "<null>"}));
    EXPECT_EQ(r[0].rows[2][0], "<null>");
    EXPECT_EQ(r[0].rows[2][1], "-98765432109.123000000");

    // Columns of a union take the type of their rows by data type precedence: int and
    // decimal(28,9) make decimal(28,9); int and numeric(2,1) make numeric(11,1); 'a' and 'bb'
    // make varchar(2).
    auto u = run(c, "SELECT 0 AS D, 1 AS N, 'a' AS S FROM V UNION SELECT D, 2.5, 'bb' FROM V");
    // For the N column, int counts as precision 10 and scale 0, while 2.5 is numeric(2,1). That
    // gives integer digits max(10, 1) = 10, plus scale 1, for a precision of 11.
    EXPECT_EQ(u[0].types, (std::vector<SQLSMALLINT>{SQL_NUMERIC, SQL_NUMERIC, SQL_VARCHAR}));
    EXPECT_EQ(u[0].sizes, (std::vector<SQLULEN>{28, 11, 2}));
    EXPECT_EQ(u[0].scales, (std::vector<SQLSMALLINT>{9, 1, 0}));
    auto sums = run(c, "SELECT SUM(D) AS D, COUNT(*) AS C FROM V");
    EXPECT_EQ(sums[0].types, (std::vector<SQLSMALLINT>{SQL_NUMERIC, SQL_INTEGER}));
    // Added exactly: 1234567.891 + 0.000000001 - 98765432109.123.
    EXPECT_EQ(sums[0].rows[0][0], "-98764197541.231999999");
    // Digits beyond a double's are kept, in the column and in the sum.
    run(c, "INSERT INTO V (K, D) VALUES (N'uzun', 1234567890123456789.123456789)");
    // The filter and the subquery both see only the long row. Both columns must therefore equal
    // the inserted value digit for digit, which requires an exact comparison against
    // 1234567890123456789.
    auto longer = run(c, "SELECT D, (SELECT SUM(D) FROM V WHERE K = N'uzun') FROM V "
                         "WHERE K = N'uzun' AND D > 1234567890123456789");
    EXPECT_EQ(longer[0].rows,
              (std::vector<std::vector<std::string>>{
                  {"1234567890123456789.123456789", "1234567890123456789.123456789"}}));
    run(c, "USE master; DROP DATABASE KUZ_TYPES_1");
}

TEST_F(Standin, AQueryTimeOutCancelsAndTheConnectionGoesOn) {
    RawConnection c(server().odbcString());
    RawStatement s(c);
    // Sets a one-second query timeout, with the integer carried in the pointer argument as ODBC
    // expects. The ten-second wait must then fail with HYT00 well within five seconds.
    SQLSetStmtAttr(s.handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
    const auto start = std::chrono::steady_clock::now();
    try {
        s.run("WAITFOR DELAY '00:00:10'");
        FAIL() << "the wait was not cancelled";
    } catch (const OdbcFailure& e) {
        EXPECT_EQ(e.sqlState, "HYT00") << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The same connection must still answer a new statement after the cancel.
    EXPECT_EQ(run(c, "SELECT 42")[0].rows[0][0], "42");
}

TEST(StandinSilent, AConnectionThatIsNeverAnsweredTimesOut) {
    // The server is started with --silent, and connecting with the second argument 1 must fail
    // within four seconds.
    StandinServer silent({"--silent"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(RawConnection(silent.odbcString(), 1), OdbcFailure);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(Standin, MalformedPacketsEndOnlyThatConnection) {
    // Opens a TCP connection to the loopback port, sends the bytes, half-closes, and returns
    // recv's result, where 0 means the server closed without a reply. MSG_NOSIGNAL stops a closed
    // peer from raising SIGPIPE.
    auto sendRaw = [](int port, const std::string& bytes) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR); // a packet cut short ends with the connection
        char buffer[256];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0); // the server closes: 0
        ::close(fd);
        return n;
    };
    // A header whose length is shorter than a header, a packet cut short, a login record
    // with its fields pointing outside it, and plain text.
    EXPECT_EQ(sendRaw(server().port(), std::string("\x12\x01\x00\x03\x00\x00\x01\x00", 8)), 0);
    EXPECT_EQ(sendRaw(server().port(), std::string("\x12\x01\x01\x00\x00\x00\x01\x00xyz", 11)), 0);
    // An 8-byte header followed by 94 bytes, so the length 102 fits in the single byte at index 3.
    std::string login(8 + 94, '\0');
    login[0] = 0x10;
    login[1] = 0x01;
    login[3] = static_cast<char>(login.size());
    login[8 + 40] = static_cast<char>(0xF0); // user name offset far beyond the record
    login[8 + 42] = 10;
    EXPECT_EQ(sendRaw(server().port(), login), 0);
    EXPECT_EQ(sendRaw(server().port(), "GET / HTTP/1.0\r\n\r\n"), 0);
    // A normal connection made after all four attempts still works, so only those four connections
    // ended.
    RawConnection c(server().odbcString());
    EXPECT_EQ(run(c, "SELECT 1")[0].rows[0][0], "1");
}

TEST_F(Standin, TheLogShowsEachBatchWithItsDatabaseInOrder) {
    RawConnection c(server().odbcString());
    // Counting from before, each run adds one entry: the database the batch started in, a tab, and
    // the batch text with CR LF written as \r\n. That is why the USE entry shows master.
    const size_t before = server().batches().size();
    run(c, "USE " + company);
    run(c, "SELECT 1\r\nSELECT 2");
    std::vector<std::string> b = server().batches();
    ASSERT_EQ(b.size(), before + 2);
    EXPECT_EQ(b[before], "master\tUSE " + company);
    EXPECT_EQ(b[before + 1], company + "\tSELECT 1\\r\\nSELECT 2");
}

// The tests' own ODBC set-up fails at the call that failed, with the driver manager's record: a
// statement asked of a connection handle that never connected.
TEST(RawOdbc, AFailedCallOfTheSetUpNamesItselfAndTheDiagnosticRecord) {
    // The connection handle is never connected. Allocating a statement on it must therefore fail
    // with 08003, and the message must name the call and its return code.
    OdbcEnvironment environment;
    OdbcHandle unconnected(SQL_HANDLE_DBC, environment.handle.get(), SQL_HANDLE_ENV);
    try {
        OdbcHandle statement(SQL_HANDLE_STMT, unconnected.get(), SQL_HANDLE_DBC);
        FAIL() << "a statement handle was made without a connection";
    } catch (const OdbcFailure& e) {
        EXPECT_EQ(e.sqlState, "08003");
        EXPECT_EQ(std::string(e.what()), "SQLAllocHandle failed (return code -1): "
                                         "[unixODBC][Driver Manager]Connection not open\n");
    }
}
