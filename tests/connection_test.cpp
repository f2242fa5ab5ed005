// The data layer's connection against the stand-in, through FreeTDS.
#include "Connection.h"
#include "ConnectionString.h"
#include "DbError.h"
#include "Odbc.h"
#include "Query.h"
#include "support/StandinServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

using namespace kuz;
using kuz::test::StandinServer;

namespace {

QString oledb(const StandinServer& server, const QString& password,
              const QString& extra = QString()) {
    return QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;") + extra +
           QStringLiteral("User ID=sa;Password=") + password + QStringLiteral(";Data Source=") +
           QString::fromStdString(server.address());
}

} // namespace

TEST(Connection, OpensOnceRunsTheAfterConnectStepAndCloses) {
    StandinServer server;
    Connection c;
    int connected = 0;
    QString seen;
    c.setAfterConnect([&] {
        ++connected;
        seen = c.currentDatabase();
    });
    c.setConnectionString(oledb(server, QString::fromLatin1(StandinServer::password)));
    c.open();
    c.open(); // already open: nothing happens
    EXPECT_TRUE(c.isOpen());
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(seen, QStringLiteral("master"));
    c.close();
    EXPECT_FALSE(c.isOpen());
    EXPECT_EQ(c.currentDatabase(), QString());
    c.open();
    EXPECT_EQ(connected, 2);
}

// Several servers at once (kuzbatch's threads): their data sources are prepared before any
// thread starts, one file holding a section for each, and connections opening at the same time
// in threads of their own each reach their server without changing the environment, which
// another thread may be reading (getenv and setenv are not safe together).
TEST(Connection, PreparedDataSourcesOpenInThreadsWithoutTouchingTheEnvironment) {
    const StandinServer servers[2];
    const QString password = QString::fromLatin1(StandinServer::password);
    const QString strings[2] = {oledb(servers[0], password), oledb(servers[1], password)};
    prepareDataSources({strings[0], strings[1]});
    const char* odbcIni = std::getenv("ODBCINI");
    ASSERT_NE(odbcIni, nullptr);
    std::ifstream file(odbcIni);
    const std::string sections{std::istreambuf_iterator<char>(file), {}};
    for (const StandinServer& server : servers) {
        const std::string address = server.address();
        EXPECT_NE(sections.find("Port = " + address.substr(address.find(',') + 1)),
                  std::string::npos)
            << sections;
    }

    constexpr int connections = 6;
    std::atomic<int> answered = 0;
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < connections; ++i)
            threads.emplace_back([&, i] {
                Connection c;
                c.setConnectionString(strings[i % 2]);
                c.setConnectionTimeout(10);
                Query q(c, QStringLiteral("ADOQuery1"));
                q.setSql(QStringLiteral("SELECT %1 AS n").arg(i));
                q.open();
                if (q.asInt(0, 0) == i)
                    ++answered;
            });
    }
    EXPECT_EQ(answered, connections);
    for (int i = 0; i < connections; ++i) {
        const std::vector<std::string> seen = servers[i % 2].batches();
        EXPECT_NE(std::find(seen.begin(), seen.end(),
                            "master\tSELECT " + std::to_string(i) + " AS n\\r\\n"),
                  seen.end())
            << "connection " << i
            << " did not reach its server; it saw: " << testing::PrintToString(seen);
    }
    // setenv puts a new "NAME=value" text in place: the same one means no connection set it.
    EXPECT_EQ(std::getenv("ODBCINI"), odbcIni);
}

TEST(Connection, ARefusedLoginShowsTheServersTextWithoutDriverPrefixes) {
    StandinServer server;
    Connection c;
    c.setConnectionString(oledb(server, QStringLiteral("wrong")));
    try {
        c.open();
        FAIL() << "the login was accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(std::string(e.what()), "Login failed for user 'sa'.");
        EXPECT_EQ(e.nativeError, 18456);
    }
    EXPECT_FALSE(c.isOpen());
}

TEST(Connection, AServerThatNeverAnswersFailsWithinTheTimeOut) {
    StandinServer silent({"--silent"});
    Connection c;
    c.setConnectionString(oledb(silent, QStringLiteral("x")));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(c.open(), DbError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    // Connect Timeout in the string overrides the connection's own second.
    c.setConnectionString(oledb(silent, QStringLiteral("x"), QStringLiteral("Connect Timeout=3;")));
    const auto second = std::chrono::steady_clock::now();
    EXPECT_THROW(c.open(), DbError);
    EXPECT_GE(std::chrono::steady_clock::now() - second, std::chrono::milliseconds(2500));
}

TEST(Connection, DriverPrefixesAreRemoved) {
    EXPECT_EQ(
        withoutDriverPrefixes(QStringLiteral("[FreeTDS][SQL Server]Invalid object name 'X'.")),
        QStringLiteral("Invalid object name 'X'."));
    EXPECT_EQ(withoutDriverPrefixes(QStringLiteral("[unixODBC][Driver Manager]Data source name not "
                                                   "found")),
              QStringLiteral("Data source name not found"));
    EXPECT_EQ(withoutDriverPrefixes(QStringLiteral("plain [text]")),
              QStringLiteral("plain [text]"));
}

// Every password SQL Server takes reaches it as typed: braces (which FreeTDS cannot take in a
// connection string), the separators of both connection strings, quotes and Turkish letters,
// in a user name as well; the database of the string is the one the connection starts in.
TEST(Connection, EveryPasswordAndUserReachTheServerAsTyped) {
    const struct {
        const char* name;
        std::string user;
        std::string password;
    } cases[] = {
        {"closing brace", "sa", "p}w"},
        {"both braces and separators", "sa", "{a}};b=c\"d'e}"},
        {"brace at the end", "kuz}", "şifre{İĞÜ}"},
        {"blanks and brackets", "ğ user", "[x] ;}{ y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinServer server({"--login", c.user + ":" + c.password});
        Connection connection;
        connection.setConnectionString(
            QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=") +
            quoteOleDbValue(QString::fromStdString(c.user)) + QStringLiteral(";Password=") +
            quoteOleDbValue(QString::fromStdString(c.password)) +
            QStringLiteral(";Initial Catalog=KUZ_MASTER;Data Source=") +
            QString::fromStdString(server.address()));
        EXPECT_NO_THROW(connection.open());
        EXPECT_EQ(connection.currentDatabase(), QStringLiteral("KUZ_MASTER"));
        EXPECT_NE(server.log().find("LOGIN " + c.user + " KUZ_MASTER"), std::string::npos)
            << server.log();
    }
}
