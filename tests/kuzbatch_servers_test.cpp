// kuzbatch over several servers, two stand-ins of the test's own: the same work on the matching
// databases of each, the lines, lists, merged table and resume commands naming the server, a
// server that cannot be reached, and every database's work exactly once on each server.
#include "support/KuzbatchRun.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace kuz::test;

namespace {

// A result line after its server's and database's names and their padding: "ok ...",
// "failed ..."; "?" when the line is not about that database on that server.
std::string afterBoth(const std::string& line, const std::string& server,
                      const std::string& database) {
    if (!startsWith(line, server + " "))
        return "?";
    const size_t at = line.find_first_not_of(' ', server.size());
    return at == std::string::npos ? "?" : after(line.substr(at), database);
}

size_t count(const std::vector<std::string>& items, const std::string& text) {
    return static_cast<size_t>(std::count_if(items.begin(), items.end(), [&](const auto& i) {
        return i.find(text) != std::string::npos;
    }));
}

// A loopback port that takes connections and never answers them: a server that hangs.
class SilentPort {
public:
    SilentPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size))
            throw std::runtime_error("no silent port");
        port_ = ntohs(a.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    std::string address() const { return "127.0.0.1," + std::to_string(port_); }

private:
    int fd_;
    int port_ = 0;
};

} // namespace

class KuzbatchServers : public Kuzbatch {
protected:
    // kuzbatch with the password in the environment; the arguments name the servers.
    ProgramRun runOn(std::vector<std::string> args) {
        args.insert(args.begin(), {KUZBATCH_PATH, "--user", "sa"});
        return runProgram(args, folder_.path(), {{"KUZ_PASSWORD", StandinServer::password}});
    }
    size_t updates(const StandinServer& on, const std::string& database) const {
        size_t n = 0;
        for (const std::string& b : on.batches())
            if (startsWith(b, database + "\t") && b.find("UPDATE DEMKART") != std::string::npos)
                ++n;
        return n;
    }
    size_t logins(const StandinServer& on) const {
        size_t n = 0;
        for (const std::string& l : lines(on.log()))
            n += startsWith(l, "LOGIN sa ") ? 1 : 0;
        return n;
    }
    void sqlOn(const StandinServer& on, const std::string& text) {
        RawConnection c(on.odbcString());
        RawStatement(c).run(text);
    }

    StandinServer second_;
};

// The same script on the company databases of both servers, each once, the lines naming the
// server; --servers FILE reads the same list, and --jobs-per-server caps the connections each
// server gets.
TEST_F(KuzbatchServers, RunsTheSameWorkOnEveryServerOnce) {
    const ProgramRun r = runOn({"--server", server_.address(), "--server", second_.address(),
                                "--script", "script.sql", "--jobs", "4"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 9u) << r.out;
    for (size_t i = 0; i < 8; ++i) {
        const StandinServer& on = i < 4 ? server_ : second_;
        EXPECT_TRUE(startsWith(afterBoth(out[i], on.address(), name(i % 4)), "ok ")) << out[i];
    }
    EXPECT_TRUE(startsWith(out[8], "8 databases: 8 ok, 0 failed (")) << out[8];
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(updates(server_, name(i)), 1u) << name(i);
        EXPECT_EQ(updates(second_, name(i)), 1u) << name(i);
    }
    // Four jobs spread over two servers: two connections each.
    EXPECT_EQ(logins(server_), 2u);
    EXPECT_EQ(logins(second_), 2u);

    // A servers file with a mark, CR LF line ends, blank lines, comments, and a server named
    // twice (which would run everything twice there).
    writeFile(folder_ / "servers.txt", "\xEF\xBB\xBF# the company servers\r\n" + server_.address() +
                                           "\r\n\r\n  # second\r\n" + second_.address() + "  \r\n" +
                                           server_.address() + "\r\n");
    const ProgramRun fromFile = runOn({"--servers", "servers.txt", "--script", "script.sql",
                                       "--jobs", "4", "--jobs-per-server", "1"});
    EXPECT_EQ(fromFile.status, 0) << fromFile.out << fromFile.err;
    EXPECT_TRUE(startsWith(lines(fromFile.out)[8], "8 databases: 8 ok, 0 failed ("))
        << fromFile.out;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(updates(server_, name(i)), 2u) << name(i);
        EXPECT_EQ(updates(second_, name(i)), 2u) << name(i);
    }
    // One job per server at most: one connection each.
    EXPECT_EQ(logins(server_), 3u);
    EXPECT_EQ(logins(second_), 3u);
}

// The run stops at a failure on the second server; the printed command, run by the shell,
// finishes that server's work from the failed database, and no database's script runs twice
// on either server.
TEST_F(KuzbatchServers, TheResumeCommandFinishesTheSecondServerExactlyOnce) {
    sqlOn(second_, "USE [" + name(1) + "]\r\nDROP TABLE DEMKART");
    const ProgramRun r = runOn(
        {"--server", server_.address(), "--server", second_.address(), "--script", "script.sql"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const auto out = lines(r.out);
    ASSERT_GE(out.size(), 9u) << r.out;
    EXPECT_TRUE(startsWith(afterBoth(out[5], second_.address(), name(1)), "failed ")) << out[5];
    EXPECT_EQ(afterBoth(out[6], second_.address(), name(2)), "not reached") << out[6];
    EXPECT_NE(r.out.find("Failed:\n  " + second_.address() + "  " + name(1) +
                         ": Invalid object name 'DEMKART'.\nNot processed:\n  " +
                         second_.address() + "  " + name(1) + "\n  " + second_.address() + "  " +
                         name(2) + "\n  " + second_.address() + "  " + name(3) + "\n"),
              std::string::npos)
        << r.out;
    const auto commands = resumeCommands(r.out);
    ASSERT_EQ(commands.size(), 1u) << r.out;
    EXPECT_EQ(commands[0], std::string(KUZBATCH_PATH) + " --user sa --script script.sql --server " +
                               second_.address() + " --from " + name(1));

    sqlOn(second_, "USE [" + name(1) +
                       "]\r\nCREATE TABLE DEMKART (DMKKOD nvarchar(40), DMKCINSI nvarchar(80))");
    const ProgramRun resumed = runPrinted(commands[0]);
    EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(updates(server_, name(i)), 1u) << name(i);
        // The failed one was sent once in vain, then once by the resume.
        EXPECT_EQ(updates(second_, name(i)), i == 1 ? 2u : 1u) << name(i);
    }
}

// A server that cannot be reached is reported with its error and as not processed; the other
// server's work goes on, the run fails, and the resume command runs that server's targets.
TEST_F(KuzbatchServers, AServerThatCannotBeReachedDoesNotStopTheOthers) {
    const std::string down = "127.0.0.1,1"; // nothing listens there
    const ProgramRun r = runOn({"--server", server_.address(), "--server", down, "--script",
                                "script.sql", "--pattern", "KUZ_%_" + year_, "--keep-going"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const auto out = lines(r.out);
    ASSERT_GE(out.size(), 6u) << r.out;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(startsWith(afterBoth(out[i], server_.address(), name(i)), "ok ")) << out[i];
    EXPECT_TRUE(startsWith(out[4], down)) << out[4];
    EXPECT_NE(out[4].find("*" + std::string(name(0).size() - 1, ' ') +
                          "  not reached  Cannot "
                          "connect to " +
                          down + ": "),
              std::string::npos)
        << out[4];
    EXPECT_TRUE(startsWith(out[5], "4 databases: 4 ok, 0 failed; 1 server not reached ("))
        << out[5];
    EXPECT_NE(r.out.find("Not processed:\n  " + down + "  every database\n"), std::string::npos)
        << r.out;
    const auto commands = resumeCommands(r.out);
    ASSERT_EQ(commands.size(), 1u) << r.out;
    EXPECT_EQ(commands[0], std::string(KUZBATCH_PATH) + " --user sa --script script.sql " +
                               "--pattern KUZ_%_" + year_ + " --keep-going --server " + down);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(updates(server_, name(i)), 1u);

    // For a machine: the server's object has no database and says why.
    const ProgramRun json = runOn({"--server", server_.address(), "--server", down, "--script",
                                   "script.sql", "--database", name(0), "--json"});
    EXPECT_EQ(json.status, 1);
    bool sawDown = false;
    for (const std::string& l : lines(json.out)) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(l)).object();
        if (o[u"server"_s].toString().toStdString() != down)
            continue;
        sawDown = true;
        EXPECT_EQ(o[u"database"_s].toString().toStdString(), name(0)); // named, so known
        EXPECT_EQ(o[u"outcome"_s], u"not reached"_s);
        EXPECT_TRUE(o[u"message"_s].toString().startsWith(u"Cannot connect to 127.0.0.1,1: "_s));
    }
    EXPECT_TRUE(sawDown) << json.out;
    // The same name can be on each server, so the summary's lists name the server too.
    EXPECT_NE(json.out.find("\"notProcessed\":[{\"database\":\"" + name(0) + "\",\"server\":\"" +
                            down + "\"}]"),
              std::string::npos)
        << json.out;

    // Its databases unknown, its object has a null database, and the summary names it.
    const ProgramRun whole = runOn({"--server", server_.address(), "--server", down, "--script",
                                    "script.sql", "--json", "--keep-going"});
    EXPECT_EQ(whole.status, 1);
    EXPECT_NE(whole.out.find("{\"database\":null,\"message\":\"Cannot connect to " + down),
              std::string::npos)
        << whole.out;
    EXPECT_NE(whole.out.find("\"serversNotReached\":[\"" + down + "\"]"), std::string::npos)
        << whole.out;
}

// A server that hangs at the login is given up after --login-timeout; with a journal, the
// resume lists its databases once it answers and runs each once, leaving the other server's
// done work alone.
TEST_F(KuzbatchServers, AJournalResumeReachesTheServerItMissed) {
    ::kill(second_.pid(), SIGSTOP);
    const ProgramRun r =
        runOn({"--server", server_.address(), "--server", second_.address(), "--script",
               "script.sql", "--login-timeout", "1", "--journal", "run.jsonl"});
    ::kill(second_.pid(), SIGCONT);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const auto commands = resumeCommands(r.out);
    ASSERT_EQ(commands.size(), 1u) << r.out;
    EXPECT_TRUE(commands[0].ends_with("--resume run.jsonl")) << commands[0];

    const ProgramRun resumed = runPrinted(commands[0]);
    EXPECT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_EQ(count(lines(resumed.out), "done in an earlier run"), 4u) << resumed.out;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(updates(server_, name(i)), 1u) << name(i);
        EXPECT_EQ(updates(second_, name(i)), 1u) << name(i);
    }
    // Once more: everything is done.
    EXPECT_EQ(runPrinted(commands[0]).status, 0);
    EXPECT_EQ(updates(second_, name(0)), 1u);

    // A single server that hangs is a connection error.
    SilentPort silent;
    const ProgramRun hung =
        runOn({"--server", silent.address(), "--script", "script.sql", "--login-timeout", "1"});
    EXPECT_EQ(hung.status, 2) << hung.out << hung.err;
    EXPECT_TRUE(startsWith(hung.err, "kuzbatch: ")) << hung.err;
}

// With several servers the merged table gets the server as its first column; the rows of each
// database stay together, in target order.
TEST_F(KuzbatchServers, TheMergedTableNamesTheServer) {
    writeFile(folder_ / "q.sql", "SELECT COUNT(*) AS N FROM DEMKART\r\n");
    const ProgramRun r =
        runOn({"--server", server_.address(), "--server", second_.address(), "--script", "q.sql",
               "--database", name(0), "--database", name(3), "--collect", "n.csv", "--jobs", "4"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // "host,port" holds a comma, so it is quoted.
    const std::string first = "\"" + server_.address() + "\",";
    const std::string second = "\"" + second_.address() + "\",";
    EXPECT_EQ(readFile(folder_ / "n.csv"), "\xEF\xBB\xBFServer,Database,N\r\n" + first + name(0) +
                                               ",5\r\n" + first + name(3) + ",8\r\n" + second +
                                               name(0) + ",5\r\n" + second + name(3) + ",8\r\n");
}

// A database of the same name on two servers keeps a workbook and a result file of its own on
// each: the server's name comes first, so the second never replaces the first.
TEST_F(KuzbatchServers, EachServersDatabaseKeepsFilesOfItsOwn) {
    std::filesystem::create_directory(folder_ / "out");
    sqlOn(second_, "USE [" + name(0) + "]\r\nDELETE FROM DEMKART WHERE DMKKOD LIKE 'DMB-10%'");
    writeFile(folder_ / "q.sql", "SELECT COUNT(*) AS N FROM DEMKART\r\n");
    const ProgramRun r =
        runOn({"--server", server_.address(), "--server", second_.address(), "--script", "q.sql",
               "--database", name(0), "--report", "summary", "--year", year_, "--output-dir", "out",
               "--output-each", "out", "--jobs", "2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string first = server_.address() + "_" + name(0);
    const std::string second = second_.address() + "_" + name(0);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "out" / (first + "_Ozet.xlsx"))) << r.out;
    EXPECT_TRUE(std::filesystem::exists(folder_ / "out" / (second + "_Ozet.xlsx"))) << r.out;
    EXPECT_EQ(readFile(folder_ / "out" / (first + ".csv")), "\xEF\xBB\xBFN\r\n5\r\n");
    EXPECT_NE(readFile(folder_ / "out" / (second + ".csv")), "\xEF\xBB\xBFN\r\n5\r\n");
}
