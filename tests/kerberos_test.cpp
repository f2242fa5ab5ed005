// Kerberos sign-in ("Windows Yetkilendirmesi", kuzbatch --kerberos) through the real path: the
// data layer's connection over ODBC and FreeTDS to the stand-in, which accepts the ticket with
// its keytab, and a KDC of the test's own realm that issues the tickets.
#include "Connection.h"
#include "DatabaseList.h"
#include "DbError.h"
#include "Query.h"
#include "support/KerberosRealm.h"
#include "support/RunProgram.h"
#include "support/StandinServer.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace kuz;
using kuz::test::KerberosRealm;
using kuz::test::StandinServer;

namespace {

const std::string user = "alice";
const std::string principal = "alice@KUZ.TEST";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A realm with the user, and a stand-in whose keytab holds its service principal,
// MSSQLSvc/127.0.0.1:PORT. The data layer runs in this process: the realm's variables are set
// in its environment for each test (before any thread of the test starts).
class KerberosSignIn : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = KerberosRealm::unavailable())
            GTEST_SKIP() << "no KDC can run on this machine: " << *why;
        realm_ = std::make_unique<KerberosRealm>();
        realm_->addUser(user);
        for (const auto& [name, value] : realm_->environment())
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        useCache("none"); // no ticket until a test signs in
    }
    void TearDown() override {
        if (realm_)
            for (const auto& entry : realm_->environment())
                ::unsetenv(entry.first.c_str());
    }

    // The stand-in with a keytab holding `service` (its own principal when empty), or with
    // none at all.
    std::unique_ptr<StandinServer> startServer(bool withKeytab = true,
                                               const std::string& service = {}) {
        const std::filesystem::path keytab = realm_->folder() / "server.keytab";
        auto server = std::make_unique<StandinServer>(
            withKeytab ? std::vector<std::string>{"--keytab", keytab.string()}
                       : std::vector<std::string>{});
        // The port is known once the server listens; the keytab is read at each sign-in.
        if (withKeytab)
            realm_->addService(service.empty() ? servicePrincipal(*server) : service,
                               "server.keytab");
        return server;
    }

    static std::string servicePrincipal(const StandinServer& server) {
        return "MSSQLSvc/127.0.0.1:" + std::to_string(server.port());
    }

    void useCache(const std::string& name) {
        ::setenv("KRB5CCNAME", ("FILE:" + (realm_->folder() / name).string()).c_str(), 1);
    }
    void signIn(const std::string& lifetime = {}) {
        realm_->signIn(user, "tickets", lifetime);
        useCache("tickets");
    }

    // The connection string the main window builds for Windows authentication.
    static QString integrated(const StandinServer& server) {
        return assembleIntegratedConnectionString(defaultConnectionPrefix,
                                                  QString::fromStdString(server.address()));
    }

    // The message of a connection that fails to open; "" when it opens.
    static std::string openFailure(const QString& connectionString) {
        Connection c;
        c.setConnectionString(connectionString);
        try {
            c.open();
        } catch (const DbError& e) {
            return e.what();
        }
        return {};
    }

    std::unique_ptr<KerberosRealm> realm_;
};

TEST_F(KerberosSignIn, TheServerKnowsTheUserByThePrincipalOfTheTicket) {
    const auto server = startServer();
    signIn();
    Connection c;
    c.setConnectionString(integrated(*server));
    c.open();
    Query q(c, QStringLiteral("ADOQuery1"));
    q.setSql(QStringLiteral("SELECT SUSER_SNAME() AS login"));
    q.open();
    EXPECT_EQ(q.asText(QStringLiteral("login")).toStdString(), principal);
    EXPECT_TRUE(contains(server->log(), "LOGIN " + principal + " master"));
}

// A login and a password in the string (the boxes keep their text) stay on this machine: the
// login record the server received holds neither, only the Kerberos token.
TEST_F(KerberosSignIn, NoLoginOrPasswordIsSent) {
    const auto server = startServer();
    signIn();
    const QString withBoxes = defaultConnectionPrefix + QStringLiteral("User ID=sa;Password=") +
                              QString::fromLatin1(StandinServer::password) +
                              QStringLiteral(";Integrated Security=SSPI;Data Source=") +
                              QString::fromStdString(server->address());
    EXPECT_EQ(openFailure(withBoxes), "");
    const std::string log = server->log();
    EXPECT_TRUE(contains(log, "INTEGRATED user field '', password field 0 characters, SSPI "))
        << log;
    EXPECT_FALSE(contains(log, "LOGIN sa")) << log;
    EXPECT_TRUE(contains(log, "LOGIN " + principal + " master")) << log;
}

// Each failure says what to do, naming the service principal where it matters.
TEST_F(KerberosSignIn, NoTicketSaysToRunKinit) {
    const auto server = startServer();
    const std::string message = openFailure(integrated(*server));
    EXPECT_TRUE(contains(message, "no Kerberos ticket: run kinit")) << message;
    EXPECT_TRUE(contains(message, servicePrincipal(*server))) << message;
}

TEST_F(KerberosSignIn, AnExpiredTicketSaysToRunKinitAgain) {
    const auto server = startServer();
    signIn("2s");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string message = openFailure(integrated(*server));
    EXPECT_TRUE(contains(message, "no Kerberos ticket: the ticket of " + principal +
                                      " has expired: run kinit " + principal + " again"))
        << message;
    EXPECT_TRUE(contains(message, servicePrincipal(*server))) << message;
}

// The KDC knows no such service: the server's account lacks the principal the driver asks for.
TEST_F(KerberosSignIn, AServicePrincipalTheKdcDoesNotKnowIsNamed) {
    const auto server = startServer(true, "MSSQLSvc/127.0.0.1:1");
    signIn();
    const std::string message = openFailure(integrated(*server));
    EXPECT_TRUE(contains(message, "Kerberos gives no ticket for the service principal " +
                                      servicePrincipal(*server) + " (Server " +
                                      servicePrincipal(*server) +
                                      "@KUZ.TEST not found in Kerberos database)"))
        << message;
}

// The ticket is good, but for a principal the server's keytab does not hold, or the server
// takes no integrated sign-in at all: SQL Server's refusal, with the principal it was asked
// to accept.
TEST_F(KerberosSignIn, AServerThatRefusesTheTicketSaysSo) {
    const struct {
        const char* name;
        bool keytab;
        const char* logged;
    } cases[] = {
        {"keytab of another service", true, "INTEGRATED refused: "},
        {"no keytab", false, "INTEGRATED refused: no keytab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto server = startServer(c.keytab, "MSSQLSvc/elsewhere.kuz.test:1433");
        // The client's service principal is known to the KDC, only not to this server.
        realm_->addService(servicePrincipal(*server),
                           std::string("client-side-") + (c.keytab ? "a" : "b") + ".keytab");
        signIn();
        const std::string message = openFailure(integrated(*server));
        EXPECT_TRUE(contains(message, "Login failed. The login is from an untrusted domain and "
                                      "cannot be used with Integrated authentication."))
            << message;
        EXPECT_TRUE(contains(message, servicePrincipal(*server))) << message;
        EXPECT_TRUE(contains(server->log(), c.logged)) << server->log();
    }
}

// kuzbatch --kerberos: the user's ticket, or for a scheduled run the keytab of
// KRB5_CLIENT_KTNAME with no ticket at all; without either, the message says what to do.
TEST_F(KerberosSignIn, KuzbatchSignsInWithATicketOrAClientKeytab) {
    const auto server = startServer();
    const kuz::test::TempFolder work;
    kuz::test::writeFile(work / "count.sql", "SELECT SUSER_SNAME() AS login\r\n");
    const std::vector<std::string> args = {
        KUZBATCH_PATH, "--kerberos", "--server", server->address(),
        "--database",  "KUZ_MASTER", "--script", (work / "count.sql").string()};
    auto env = realm_->environment();
    env["KUZ_PASSWORD"] = StandinServer::password; // there, and never used
    env["KRB5CCNAME"] = "FILE:" + (realm_->folder() / "none").string();

    kuz::test::ProgramRun run = kuz::test::runProgram(args, work.path(), env);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(contains(run.out + run.err, "no Kerberos ticket: run kinit")) << run.out << run.err;

    realm_->signIn(user, "batch-tickets");
    env["KRB5CCNAME"] = "FILE:" + (realm_->folder() / "batch-tickets").string();
    run = kuz::test::runProgram(args, work.path(), env);
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    env["KRB5CCNAME"] = "FILE:" + (realm_->folder() / "scheduled").string();
    env["KRB5_CLIENT_KTNAME"] = realm_->userKeytab(user).string();
    run = kuz::test::runProgram(args, work.path(), env);
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    const std::string log = server->log();
    size_t logins = 0;
    for (size_t at = log.find("LOGIN " + principal); at != std::string::npos;
         at = log.find("LOGIN " + principal, at + 1))
        ++logins;
    EXPECT_EQ(logins, 2u) << log;
    EXPECT_FALSE(contains(log, "LOGIN sa")) << log;
}

} // namespace
