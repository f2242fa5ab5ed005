// A result opened in blocks (Query::setOpenRows) against the stand-in: the first rows at open,
// the rest as asked for, the connection read free before anything else runs on it, and the
// fetch's ends: cancelled, at the held bytes' limit, cut by a lost connection.
#include "Connection.h"
#include "DbError.h"
#include "Query.h"
#include "support/RawOdbc.h"
#include "support/StandinServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

using namespace kuz;
using kuz::test::RawConnection;
using kuz::test::RawStatement;
using kuz::test::StandinServer;

namespace {

// A table N of the numbers 0 to 999, so that N × N gives up to a million rows.
void createNumbers(const StandinServer& server) {
    RawConnection c(server.odbcString());
    RawStatement(c).run("CREATE DATABASE KUZ_FETCH");
    std::string sql = "USE KUZ_FETCH\r\nCREATE TABLE N (K int, S nvarchar(20))\r\nINSERT INTO N "
                      "VALUES ";
    for (int k = 0; k < 1000; ++k)
        sql += (k ? ", (" : "(") + std::to_string(k) + ", N'sayı " + std::to_string(k) + "')";
    RawStatement(c).run(sql);
}

// Rows of N × N: `rows` of them, a multiple of 1000.
QString pairs(int rows) {
    return QStringLiteral("SELECT A.K AS I, B.K AS J, B.S FROM N A, N B WHERE A.K < %1")
        .arg(rows / 1000);
}

void connectTo(Connection& connection, const StandinServer& server) {
    connection.setConnectionString(
        QStringLiteral("Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=KUZ_FETCH;Password=") +
        QString::fromLatin1(StandinServer::password) + QStringLiteral(";Data Source=") +
        QString::fromStdString(server.address()));
}

// What the notifier said, in order: "+first..last" for rows fetched, "end" for the fetch's end,
// "changed" for an open or a close.
struct Told {
    explicit Told(Query& q) {
        QObject::connect(&q.notifier(), &QueryNotifier::rowsAboutToBeFetched,
                         [this](qsizetype first, qsizetype last) {
                             said.push_back("+" + std::to_string(first) + ".." +
                                            std::to_string(last));
                         });
        QObject::connect(&q.notifier(), &QueryNotifier::fetchEnded,
                         [this] { said.push_back("end"); });
        QObject::connect(&q.notifier(), &QueryNotifier::changed,
                         [this] { said.push_back("changed"); });
    }
    std::vector<std::string> said;
};

} // namespace

class FetchBlocksTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<StandinServer>();
        createNumbers(*server);
    }
    static void TearDownTestSuite() { server.reset(); }

    FetchBlocksTest() {
        connectTo(connection, *server);
        blocks.setOpenRows(1000);
    }

    static inline std::unique_ptr<StandinServer> server;
    Connection connection;
    Query blocks{connection, QStringLiteral("ADOQuery1")};
};

TEST_F(FetchBlocksTest, OpenFetchesTheFirstBlockAndFetchMoreTheRestInOrder) {
    Query whole(connection, QStringLiteral("Whole"));
    whole.setSql(pairs(2000));
    whole.open();
    ASSERT_EQ(whole.recordCount(), 2000);
    ASSERT_EQ(whole.fetchState(), FetchState::Complete);
    ASSERT_FALSE(whole.hasMoreRows());

    Told told(blocks);
    blocks.setSql(pairs(2000));
    blocks.open();
    EXPECT_EQ(blocks.recordCount(), 1000);
    EXPECT_TRUE(blocks.hasMoreRows());
    EXPECT_EQ(blocks.fetchState(), FetchState::Partial);
    EXPECT_EQ(blocks.fetchMore(600), 600);
    EXPECT_EQ(blocks.fetchMore(600), 400);
    EXPECT_FALSE(blocks.hasMoreRows());
    EXPECT_EQ(blocks.fetchState(), FetchState::Complete);
    EXPECT_EQ(blocks.fetchMore(600), 0);
    EXPECT_EQ(told.said,
              (std::vector<std::string>{"changed", "+1000..1599", "+1600..1999", "end"}));
    for (qsizetype row = 0; row < 2000; ++row)
        for (int field = 0; field < 3; ++field)
            ASSERT_EQ(blocks.asText(field, row), whole.asText(field, row)) << "row " << row;

    // A result shorter than the first block is whole at open, as every result once was; one
    // of exactly its length is known whole at the next fetch, which finds its end.
    blocks.setSql(QStringLiteral("SELECT K FROM N WHERE K < 999"));
    blocks.open();
    EXPECT_EQ(blocks.recordCount(), 999);
    EXPECT_FALSE(blocks.hasMoreRows());
    EXPECT_EQ(blocks.fetchState(), FetchState::Complete);
    blocks.setSql(pairs(1000));
    blocks.open();
    EXPECT_EQ(blocks.recordCount(), 1000);
    EXPECT_TRUE(blocks.hasMoreRows());
    EXPECT_EQ(blocks.fetchMore(1000), 0);
    EXPECT_EQ(blocks.fetchState(), FetchState::Complete);
}

// Any other statement on the connection waits for the rest to be read, so the result ends
// whole, as if read at open; another open of the same query drops it instead.
TEST_F(FetchBlocksTest, AnotherStatementReadsTheRestFirst) {
    blocks.setSql(pairs(5000));
    blocks.open();
    ASSERT_EQ(blocks.recordCount(), 1000);

    Query other(connection, QStringLiteral("ADOQuery2"));
    other.setSql(QStringLiteral("SELECT COUNT(*) AS C FROM N"));
    other.open();
    EXPECT_EQ(other.asInt(QStringLiteral("C")), 1000);
    EXPECT_EQ(blocks.recordCount(), 5000);
    EXPECT_EQ(blocks.fetchState(), FetchState::Complete);
    EXPECT_EQ(blocks.asInt(0, 4999), 4);

    blocks.setSql(pairs(5000));
    blocks.open();
    blocks.setSql(QStringLiteral("SELECT 1 AS X"));
    blocks.open();
    EXPECT_EQ(blocks.recordCount(), 1);

    // A close of the connection reads it too.
    blocks.setSql(pairs(3000));
    blocks.open();
    connection.close();
    EXPECT_EQ(blocks.recordCount(), 3000);
}

// The handing over of a batch's result (GO batches in the window) takes its unread rows along.
TEST_F(FetchBlocksTest, AHandedOverResultKeepsItsUnreadRows) {
    Query batch(connection, QStringLiteral("ADOQuery1"));
    batch.setOpenRows(1000);
    batch.setSql(pairs(3000));
    ASSERT_TRUE(batch.openIfResult());
    blocks.takeResult(batch);
    EXPECT_FALSE(batch.hasMoreRows());
    EXPECT_TRUE(blocks.hasMoreRows());
    batch.setSql(QStringLiteral("DECLARE @x int"));
    EXPECT_FALSE(batch.openIfResult());
    EXPECT_EQ(blocks.recordCount(), 3000);
    EXPECT_EQ(blocks.fetchState(), FetchState::Complete);
}

TEST_F(FetchBlocksTest, ACancelKeepsTheRowsFetchedAndFreesTheConnectionAtOnce) {
    Told told(blocks);
    blocks.setSql(pairs(1000000));
    blocks.open();
    blocks.fetchMore(3000);
    const auto start = std::chrono::steady_clock::now();
    blocks.cancelFetch();
    Query other(connection, QStringLiteral("ADOQuery2"));
    other.setSql(QStringLiteral("SELECT COUNT(*) AS C FROM N"));
    other.open();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(other.asInt(QStringLiteral("C")), 1000);
    EXPECT_EQ(blocks.recordCount(), 4000);
    EXPECT_FALSE(blocks.hasMoreRows());
    EXPECT_EQ(blocks.fetchState(), FetchState::Cancelled);
    EXPECT_EQ(told.said.back(), "end");
    // The server stopped sending: the rest of a million rows was not read.
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(blocks.asText(2, 3999), QStringLiteral("sayı 999"));
}

TEST_F(FetchBlocksTest, TheHeldRowsStopAtTheirLimitAndTheRestIsDropped) {
    blocks.setHeldBytesLimit(256 * 1024);
    blocks.setSql(pairs(100000));
    blocks.open();
    blocks.fetchRest();
    EXPECT_EQ(blocks.fetchState(), FetchState::Limited);
    EXPECT_FALSE(blocks.hasMoreRows());
    EXPECT_GT(blocks.recordCount(), 1000);
    EXPECT_LT(blocks.recordCount(), 100000);
    Query other(connection, QStringLiteral("ADOQuery2"));
    other.setSql(QStringLiteral("SELECT COUNT(*) AS C FROM N"));
    other.open();
    EXPECT_EQ(other.asInt(QStringLiteral("C")), 1000);
}

// The connection cut while rows are coming: the rows read stay, the fetch ends Failed with the
// driver's word for it, and the failure is thrown to whoever asked for the rows.
TEST(FetchBlocksCut, ALostConnectionEndsTheFetchAndKeepsTheRowsRead) {
    StandinServer own;
    createNumbers(own);
    Connection connection;
    connectTo(connection, own);
    Query blocks(connection, QStringLiteral("ADOQuery1"));
    blocks.setOpenRows(1000);
    blocks.setSql(pairs(1000000));
    blocks.open();
    ASSERT_TRUE(blocks.hasMoreRows());
    ::kill(own.pid(), SIGKILL);
    EXPECT_THROW(blocks.fetchRest(), DbError);
    EXPECT_EQ(blocks.fetchState(), FetchState::Failed);
    EXPECT_FALSE(blocks.fetchFailure().isEmpty());
    EXPECT_FALSE(blocks.hasMoreRows());
    EXPECT_GE(blocks.recordCount(), 1000);
    EXPECT_LT(blocks.recordCount(), 1000000);
    const qsizetype last = blocks.recordCount() - 1;
    EXPECT_EQ(blocks.asInt(0, last), last / 1000);
    EXPECT_EQ(blocks.asInt(1, last), last % 1000);
}
