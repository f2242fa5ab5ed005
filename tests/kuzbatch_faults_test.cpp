// kuzbatch under the faults that would break "each database's work exactly once, where it was
// asked, and ok only for what is kept": open transactions, a failing workbook after the
// script, odd database names, zero bytes, signals, stalled and lost servers, a killed run.
#include "support/KuzbatchRun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <sys/mount.h>
#include <thread>

using namespace kuz::test;

namespace {

// The line of the output that starts with the text, or "" when none does.
std::string lineStarting(const std::string& out, const std::string& start) {
    for (const std::string& l : lines(out))
        if (startsWith(l, start))
            return l;
    return {};
}

} // namespace

// A transaction the script leaves open would be rolled back when the connection ends: the
// database fails, nothing of it is kept, and the run stops there.
TEST_F(Kuzbatch, AScriptThatLeavesATransactionOpenFailsAndKeepsNothing) {
    writeFile(folder_ / "open.sql", "BEGIN TRAN\r\nUPDATE DEMKART SET DMKCINSI = N'DEĞİŞTİ'\r\n");
    const ProgramRun r = run({"--script", "open.sql"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(after(lines(r.out)[0], name(0)).substr(0, 7), "failed ") << r.out;
    EXPECT_TRUE(lines(r.out)[0].ends_with(
        "The script left a transaction open in " + name(0) +
        "; it was rolled back, and nothing the script did inside it was kept"))
        << r.out;
    EXPECT_EQ(after(lines(r.out)[1], name(1)), "not reached");
    EXPECT_EQ(scalar(name(0), "SELECT COUNT(*) FROM DEMKART WHERE DMKCINSI = N'DEĞİŞTİ'"), "0");

    // A committed one is kept.
    writeFile(folder_ / "commit.sql", "BEGIN TRAN\r\nUPDATE DEMKART SET DMKCINSI = N'YENİ'\r\n"
                                      "COMMIT\r\n");
    const ProgramRun ok = run({"--script", "commit.sql", "--database", name(0)});
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_EQ(scalar(name(0), "SELECT COUNT(*) FROM DEMKART WHERE DMKCINSI = N'YENİ'"), "5");
}

// The script ran, its workbook could not be saved: the line says the script was done, and the
// resume command writes the workbook without running the script again. (A folder in the
// workbook's place makes its saving fail: a folder that cannot be written at all is refused
// before the run.)
TEST_F(Kuzbatch, AResumeAfterAFailedWorkbookDoesNotRunTheScriptAgain) {
    const std::filesystem::path inTheWay = folder_ / "out" / (name(0) + "_Ozet.xlsx");
    std::filesystem::create_directories(inTheWay);
    const ProgramRun r = run({"--script", "script.sql", "--report", "summary", "--year", year_,
                              "--output-dir", "out", "--database", name(0), "--database", name(1)});
    EXPECT_EQ(r.status, 1);
    const std::string line = lines(r.out)[0];
    EXPECT_NE(line.find("failed"), std::string::npos) << r.out;
    EXPECT_NE(line.find("(script done) Cannot save the workbook"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(name(0) + "_Ozet.xlsx: Is a directory")) << line;
    EXPECT_EQ(batchesHolding("UPDATE DEMKART", name(0)), 1u);

    std::filesystem::remove(inTheWay);
    const auto commands = resumeCommands(r.out);
    ASSERT_EQ(commands.size(), 2u) << r.out;
    for (const std::string& command : commands) {
        const ProgramRun resumed = runPrinted(command);
        EXPECT_EQ(resumed.status, 0) << command << "\n" << resumed.out << resumed.err;
    }
    EXPECT_EQ(batchesHolding("UPDATE DEMKART", name(0)), 1u); // never twice
    EXPECT_EQ(batchesHolding("UPDATE DEMKART", name(1)), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "out" / (name(0) + "_Ozet.xlsx")));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "out" / (name(1) + "_Ozet.xlsx")));
}

// A small file system mounted for one test and unmounted after it, whatever happens.
class TinyFileSystem {
public:
    TinyFileSystem(const std::filesystem::path& at, const std::string& size) : at_(at) {
        std::filesystem::create_directories(at);
        const std::string options = "size=" + size;
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
            throw std::runtime_error("cannot mount a tmpfs at " + at.string() + ": " +
                                     std::strerror(errno));
    }
    ~TinyFileSystem() { ::umount2(at_.c_str(), MNT_DETACH); }
    TinyFileSystem(const TinyFileSystem&) = delete;
    TinyFileSystem& operator=(const TinyFileSystem&) = delete;

    // Fills the file system to its last byte.
    void fill() const {
        std::ofstream filler(at_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            filler.flush();
    }

private:
    std::filesystem::path at_;
};

// A full disk fails each database's workbook with the system's reason, and the spreadsheet
// library's own lines stay out of the output; the script's work is kept, as the line says.
TEST_F(Kuzbatch, AFullDiskNamesItsReasonOnEachDatabasesLine) {
    const TinyFileSystem out(folder_ / "out", "200k");
    out.fill();
    const ProgramRun r =
        run({"--script", "script.sql", "--report", "summary", "--year", year_, "--output-dir",
             "out", "--keep-going", "--database", name(0), "--database", name(1)});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (int i = 0; i < 2; ++i) {
        const std::string line = lineStarting(r.out, name(i) + " ");
        EXPECT_NE(line.find("(script done) Cannot save the workbook"), std::string::npos) << r.out;
        EXPECT_TRUE(line.ends_with(name(i) + "_Ozet.xlsx: No space left on device")) << line;
    }
    EXPECT_EQ(r.err.find("[ERROR]"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("xlsx"), std::string::npos) << r.err;
}

// Names travel exactly, commas and leading blanks included, into the resume command too; a
// database name never leads a workbook out of its folder.
TEST_F(Kuzbatch, OddDatabaseNamesAreWorkedOnExactlyAndStayInTheOutputFolder) {
    const std::string comma = "KUZ_A,B_" + year_, blank = " KUZ_C_" + year_, up = "../up_" + year_;
    for (const std::string& db : {comma, blank})
        sql("CREATE DATABASE [" + db + "]");
    // "../up_…" gets a copy of a company's data, so it has a report to write.
    std::set<std::filesystem::path> files;
    for (const auto& f : std::filesystem::directory_iterator(server_.dataFolder()))
        files.insert(f.path());
    sql("CREATE DATABASE [" + up + "]");
    for (const auto& f : std::filesystem::directory_iterator(server_.dataFolder()))
        if (!files.contains(f.path()))
            std::filesystem::copy_file(server_.dataFolder() / (name(0) + ".sqlite"), f.path(),
                                       std::filesystem::copy_options::overwrite_existing);
    sql("USE [" + comma + "]\r\nCREATE TABLE DEMKART (DMKKOD nvarchar(40), DMKCINSI nvarchar(80))");
    const ProgramRun r =
        run({"--script", "script.sql", "--keep-going", "--database", comma, "--database", blank});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(startsWith(after(lines(r.out)[0], comma), "ok ")) << r.out;
    EXPECT_TRUE(startsWith(after(lines(r.out)[1], blank), "failed ")) << r.out;
    const auto commands = resumeCommands(r.out);
    ASSERT_EQ(commands.size(), 1u) << r.out;
    EXPECT_TRUE(commands[0].ends_with("--database KUZ_A,B_" + year_ + " --database ' KUZ_C_" +
                                      year_ + "' --from ' KUZ_C_" + year_ + "'"))
        << commands[0];

    sql("USE [" + blank + "]\r\nCREATE TABLE DEMKART (DMKKOD nvarchar(40), DMKCINSI nvarchar(80))");
    const size_t before = server_.batches().size();
    EXPECT_EQ(runPrinted(commands[0]).status, 0);
    const auto batches = server_.batches();
    std::vector<std::string> sent(batches.begin() + static_cast<long>(before), batches.end());
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& b) { return b.find("UPDATE") != b.npos; }),
              1);
    EXPECT_EQ(batchesHolding("UPDATE DEMKART", blank), 2u); // the failure, then the resume
    EXPECT_EQ(batchesHolding("UPDATE DEMKART", comma), 1u);

    std::filesystem::create_directory(folder_ / "out");
    const ProgramRun report =
        run({"--report", "summary", "--year", year_, "--output-dir", "out", "--database", up});
    EXPECT_EQ(report.status, 0) << report.out << report.err;
    EXPECT_TRUE(
        std::filesystem::is_regular_file(folder_ / "out" / (".._up_" + year_ + "_Ozet.xlsx")))
        << report.out;
    EXPECT_FALSE(std::filesystem::exists(folder_ / ("up_" + year_ + "_Ozet.xlsx")));
}

// A zero byte would end the text the driver sends: the script is refused before anything is
// sent, naming its line.
TEST_F(Kuzbatch, AScriptHoldingAZeroByteIsRefusedBeforeConnecting) {
    writeFile(folder_ / "zero.sql", std::string("UPDATE DEMKART SET DMKCINSI = DMKCINSI\r\nDELETE "
                                                "FROM DEMKART\0 WHERE 1 = 0\r\n",
                                                72));
    const ProgramRun r = run({"--script", "zero.sql"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kuzbatch: The script zero.sql holds a zero character on line 2: nothing "
                     "of it was sent\n");
    EXPECT_TRUE(server_.batches().empty());
}

// Ctrl+C and SIGTERM: no new database is taken, the running statements are cancelled, every
// line is printed (the ones in flight as interrupted) with the resume command, and the exit
// status says which signal.
TEST_F(Kuzbatch, ASignalStopsTheRunCleanlyAndSaysWhatMayHavePartlyRun) {
    writeFile(folder_ / "slow.sql",
              "WAITFOR DELAY '00:00:20'\r\nUPDATE DEMKART SET DMKCINSI = N'KESİLDİ'\r\n");
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        const size_t waits = batchesHolding("WAITFOR");
        auto running = start({"--script", "slow.sql", "--jobs", "2"});
        waitForBatches("WAITFOR", waits + 2);
        running->signal(signal);
        const ProgramRun r = running->wait();
        EXPECT_EQ(r.status, status) << r.out << r.err;
        const auto out = lines(r.out);
        ASSERT_GE(out.size(), 5u) << r.out;
        for (size_t i : {0, 1}) {
            EXPECT_TRUE(startsWith(after(out[i], name(i)), "interrupted")) << out[i];
            EXPECT_TRUE(out[i].ends_with("the script may have partly run")) << out[i];
        }
        EXPECT_EQ(after(out[2], name(2)), "not reached");
        EXPECT_EQ(after(out[3], name(3)), "not reached");
        EXPECT_NE(lineStarting(r.out, "May have partly run"), "") << r.out;
        const auto commands = resumeCommands(r.out);
        ASSERT_EQ(commands.size(), 1u) << r.out;
        EXPECT_TRUE(commands[0].ends_with("--database " + name(2) + " --database " + name(3)))
            << commands[0];
        for (size_t i : {0, 1}) // cancelled inside the WAITFOR
            EXPECT_EQ(scalar(name(i), "SELECT COUNT(*) FROM DEMKART WHERE DMKCINSI = N'KESİLDİ'"),
                      "0");
    }
}

// A second Ctrl+C ends the run at once, also when the first one's cancel cannot end the
// running statement (a server that stopped answering): every line is printed, the database in
// flight as interrupted with its script perhaps partly run.
TEST_F(Kuzbatch, ASecondSignalEndsTheRunAtOnceSayingWhatMayHavePartlyRun) {
    writeFile(folder_ / "slow.sql", "WAITFOR DELAY '00:00:20'\r\n" + script);
    auto running = start({"--script", "slow.sql", "--database", name(0), "--database", name(1)});
    waitForBatches("WAITFOR DELAY '00:00:20'", 1);
    ::kill(server_.pid(), SIGSTOP);
    running->signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto second = std::chrono::steady_clock::now();
    running->signal(SIGINT);
    const ProgramRun r = running->wait();
    const auto took = std::chrono::steady_clock::now() - second;
    ::kill(server_.pid(), SIGCONT);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(r.status, 130) << r.out << r.err;
    const auto out = lines(r.out);
    ASSERT_GE(out.size(), 2u) << r.out;
    EXPECT_TRUE(startsWith(after(out[0], name(0)), "interrupted")) << out[0];
    EXPECT_TRUE(out[0].ends_with("the script may have partly run")) << out[0];
    EXPECT_EQ(after(out[1], name(1)), "not reached");
    EXPECT_NE(lineStarting(r.out, "May have partly run"), "") << r.out;
    const auto commands = resumeCommands(r.out);
    ASSERT_EQ(commands.size(), 1u) << r.out;
    EXPECT_TRUE(commands[0].ends_with("--database " + name(1))) << commands[0];
    EXPECT_NE(r.err.find("second signal"), std::string::npos) << r.err;
}

// A database's work that outlasts --timeout is cancelled and reported, also when the server
// stops answering altogether.
TEST_F(Kuzbatch, TimedOutWorkIsCancelledAndReported) {
    writeFile(folder_ / "slow.sql", "WAITFOR DELAY '00:00:30'\r\n" + script);
    const ProgramRun r = run(
        {"--script", "slow.sql", "--timeout", "1", "--database", name(0), "--database", name(1)});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(lines(r.out)[0].ends_with(
        "Timed out after 1 s: the work was cancelled; the script may have partly run"))
        << r.out;
    EXPECT_EQ(after(lines(r.out)[1], name(1)), "not reached");
    // Cut off, it may have partly run: the resume command leaves it to the user.
    EXPECT_NE(lineStarting(r.out, "May have partly run"), "") << r.out;
    const auto commands = resumeCommands(r.out);
    ASSERT_EQ(commands.size(), 1u) << r.out;
    EXPECT_TRUE(commands[0].ends_with("--timeout 1 --database " + name(1))) << commands[0];

    // A server that stalls mid-run (stopped, its connections still open).
    writeFile(folder_ / "short.sql", "WAITFOR DELAY '00:00:01'\r\n" + script);
    auto running = start({"--script", "short.sql", "--timeout", "2", "--database", name(2)});
    waitForBatches("WAITFOR DELAY '00:00:01'", 1);
    ::kill(server_.pid(), SIGSTOP);
    const ProgramRun stalled = running->wait();
    ::kill(server_.pid(), SIGCONT);
    EXPECT_EQ(stalled.status, 1) << stalled.out << stalled.err;
    EXPECT_NE(lines(stalled.out)[0].find("failed"), std::string::npos) << stalled.out;
}

// A lost connection says where, and that the script may have partly run there.
TEST_F(Kuzbatch, ALostConnectionSaysWhereAndWhatMayHaveRun) {
    writeFile(folder_ / "slow.sql", "WAITFOR DELAY '00:00:20'\r\n");
    auto running = start({"--script", "slow.sql", "--database", name(1)});
    waitForBatches("WAITFOR", 1);
    ::kill(server_.pid(), SIGKILL);
    const ProgramRun lost = running->wait();
    EXPECT_EQ(lost.status, 1);
    EXPECT_NE(lines(lost.out)[0].find("The connection to the server was lost while running the "
                                      "script in " +
                                      name(1) + "; the script may have partly run there"),
              std::string::npos)
        << lost.out;
}

// A settings file an editor saved with a byte-order mark is read; one without a server is
// refused instead of trying a built-in address.
TEST_F(Kuzbatch, TheSettingsFileWithAMarkOrWithoutAServer) {
    writeFile(folder_ / "KUZUtilSQL.INI",
              "\xEF\xBB\xBF[MSSQL]\r\nSunucu=" + server_.address() +
                  "\r\nKullanici=sa\r\nParola=" + StandinServer::password + "\r\n");
    const ProgramRun marked =
        runProgram({KUZBATCH_PATH, "--script", "script.sql", "--database", name(0)}, folder_.path(),
                   {{"KUZ_PASSWORD", std::nullopt}});
    EXPECT_EQ(marked.status, 0) << marked.out << marked.err;

    for (const std::string& text : {std::string("[OTHER]\r\nSunucu=x\r\n"),
                                    std::string("[MSSQL]\r\nKullanici=sa\r\nParola=p\r\n")}) {
        writeFile(folder_ / "KUZUtilSQL.INI", text);
        const ProgramRun none = runProgram({KUZBATCH_PATH, "--script", "script.sql"},
                                           folder_.path(), {{"KUZ_PASSWORD", std::nullopt}});
        EXPECT_EQ(none.status, 2) << text;
        EXPECT_TRUE(none.err.find("names no server") != std::string::npos) << none.err;
    }
}

// The journal makes a run killed outright (SIGKILL) resumable: the steps that ended done are
// never repeated, one that started without an end is reported and repeated only when asked.
TEST_F(Kuzbatch, AKilledRunResumesFromItsJournal) {
    writeFile(folder_ / "slow.sql", "WAITFOR DELAY '00:00:00.500'\r\n" + script);
    // Killed while the second database's script runs.
    auto running = start({"--script", "slow.sql", "--journal", "run.jsonl"});
    waitForBatches("WAITFOR", 2);
    running->signal(SIGKILL);
    EXPECT_EQ(running->wait().status, -1);
    const size_t secondUpdates = batchesHolding("UPDATE DEMKART", name(1));

    const ProgramRun resumed = run({"--script", "slow.sql", "--resume", "run.jsonl"});
    EXPECT_EQ(resumed.status, 1) << resumed.out << resumed.err;
    const auto out = lines(resumed.out);
    ASSERT_GE(out.size(), 4u) << resumed.out;
    EXPECT_NE(out[0].find("done in an earlier run"), std::string::npos) << out[0];
    EXPECT_NE(out[1].find("may have partly run"), std::string::npos) << out[1];
    EXPECT_TRUE(startsWith(after(out[2], name(2)), "ok ")) << out[2];
    EXPECT_TRUE(startsWith(after(out[3], name(3)), "ok ")) << out[3];
    EXPECT_EQ(batchesHolding("UPDATE DEMKART", name(0)), 1u);
    EXPECT_EQ(batchesHolding("UPDATE DEMKART", name(1)), secondUpdates);

    const ProgramRun rerun =
        run({"--script", "slow.sql", "--resume", "run.jsonl", "--rerun-uncertain"});
    EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
    EXPECT_EQ(batchesHolding("UPDATE DEMKART", name(1)), secondUpdates + 1);
    for (size_t i : {0, 2, 3})
        EXPECT_EQ(batchesHolding("UPDATE DEMKART", name(i)), 1u) << name(i); // never again
}

// A journal serves one run at a time, and a resume must be the same run: the same script file,
// server, report year and folder. A new run on the same journal (kept from night to night)
// starts afresh.
TEST_F(Kuzbatch, AJournalServesOneRunAndOnlyTheSameRunResumesIt) {
    writeFile(folder_ / "slow.sql", "WAITFOR DELAY '00:00:02'\r\n" + script);
    auto first = start({"--script", "slow.sql", "--journal", "run.jsonl"});
    waitForBatches("WAITFOR", 1);
    const ProgramRun second = run({"--script", "slow.sql", "--resume", "run.jsonl"});
    EXPECT_EQ(second.status, 2);
    EXPECT_NE(second.err.find("another kuzbatch run is using it"), std::string::npos) << second.err;
    EXPECT_EQ(first->wait().status, 0);
    EXPECT_EQ(batchesHolding("UPDATE DEMKART"), 4u); // once in each database

    std::filesystem::create_directory(folder_ / "sub");
    writeFile(folder_ / "sub" / "slow.sql", script);
    const ProgramRun other = run({"--script", "sub/slow.sql", "--resume", "run.jsonl"});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("logs another run: script "), std::string::npos) << other.err;

    // A new run on the same journal, killed in its second database, resumes as itself.
    writeFile(folder_ / "slow.sql", "WAITFOR DELAY '00:00:00.500'\r\n" + script);
    auto again = start({"--script", "slow.sql", "--journal", "run.jsonl"});
    waitForBatches("WAITFOR DELAY '00:00:00.500'", 2);
    again->signal(SIGKILL);
    again->wait();
    const ProgramRun resumed = run({"--script", "slow.sql", "--resume", "run.jsonl"});
    const auto out = lines(resumed.out);
    ASSERT_GE(out.size(), 4u) << resumed.out;
    EXPECT_NE(out[0].find("done in an earlier run"), std::string::npos) << out[0];
    EXPECT_TRUE(startsWith(after(out[2], name(2)), "ok ")) << out[2]; // not done by night one
    EXPECT_EQ(batchesHolding("UPDATE DEMKART", name(2)), 2u);
}

// A USE in the script would run the rest of it, in every target, in that other database.
TEST_F(Kuzbatch, AScriptThatSwitchesDatabaseFailsAtTheFirst) {
    writeFile(folder_ / "use.sql", "USE KUZ_MASTER\r\nGO\r\nSELECT 1\r\n");
    const ProgramRun r = run({"--script", "use.sql"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(lines(r.out)[0].find("The script switched to KUZ_MASTER with USE (batch 1, from "
                                   "line 1): what came after ran there, not in " +
                                   name(0)),
              std::string::npos)
        << r.out;
    EXPECT_EQ(after(lines(r.out)[1], name(1)), "not reached");
}

// Output piped into a program that stops reading does not end the run halfway.
TEST_F(Kuzbatch, AClosedOutputPipeDoesNotCutTheRun) {
    const std::string command = std::string(KUZBATCH_PATH) + " --server " + server_.address() +
                                " --user sa --script script.sql | head -c 1";
    EXPECT_EQ(runPrinted(command).status, 0);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(batchesHolding("UPDATE DEMKART", name(i)), 1u) << name(i);
}

// --resume of a file that is not there, or is no journal, says so and what to do; it creates
// no file and sends nothing.
TEST_F(Kuzbatch, AResumeFromAMissingOrForeignJournalSaysWhatToDo) {
    const ProgramRun missing = run({"--script", "script.sql", "--resume", "gone.jsonl"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "kuzbatch: The journal gone.jsonl: there is no such file to resume "
                           "from; give the file that --journal wrote\n");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "gone.jsonl"));

    writeFile(folder_ / "rows.csv", "Database,N\r\nKUZ_A_2026,5\r\n");
    const ProgramRun foreign = run({"--script", "script.sql", "--resume", "rows.csv"});
    EXPECT_EQ(foreign.status, 2);
    EXPECT_EQ(foreign.err, "kuzbatch: The journal rows.csv: it is not a journal kuzbatch wrote: "
                           "its first line is not the record of a run. Give --resume the file "
                           "that --journal wrote, or start the run anew with --journal\n");
    EXPECT_EQ(readFile(folder_ / "rows.csv"), "Database,N\r\nKUZ_A_2026,5\r\n");
    EXPECT_TRUE(companyBatches().empty());
}
