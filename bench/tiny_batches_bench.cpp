// kuzbatch on a script of many tiny GO batches in one database, against the stand-in server,
// every figure measured in this run:
// - 3,000 one-line INSERT batches: kuzbatch against a Python loop over pytds sending the same
//   batches on one connection (target: at most 1.0 times the loop's time), and with --journal
//   (target: at most 1.15 times);
// - the round trips kuzbatch makes per batch (the batches the server received, over the
//   script's) and the journal's fsyncs per kept batch (counted by strace).
#include "PytdsLoop.h"
#include "StraceCounts.h"
#include "support/RawOdbc.h"
#include "support/RunProgram.h"
#include "support/StandinServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace kuz;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int batches = 3000;
constexpr int rounds = 3;
const char* database = "KUZ_TINY_2024";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One kuzbatch run of the script in the database, with the extra arguments first (a tracer);
// its time, or a negative one when it failed.
double kuzbatch(const test::StandinServer& server, const test::TempFolder& folder,
                std::vector<std::string> before, std::vector<std::string> after) {
    std::filesystem::remove(folder / "run.jsonl");
    std::vector<std::string> args = std::move(before);
    for (const std::string& a :
         {std::string(KUZBATCH_PATH), std::string("--server"), server.address(),
          std::string("--user"), std::string("sa"), std::string("--database"),
          std::string(database), std::string("--script"), std::string("tiny.sql")})
        args.push_back(a);
    args.insert(args.end(), after.begin(), after.end());
    const auto start = Clock::now();
    const test::ProgramRun r =
        test::runProgram(args, folder.path(), {{"KUZ_PASSWORD", test::StandinServer::password}});
    if (r.status != 0) {
        std::fprintf(stderr, "kuzbatch failed:\n%s%s", r.out.c_str(), r.err.c_str());
        return -1;
    }
    return secondsSince(start);
}

// The same batches sent by a Python loop over pytds on one connection.
double pytdsLoop(const test::StandinServer& server, const test::TempFolder& folder) {
    return bench::pytdsLoop(server, folder, database, batches,
                            "    cur.execute(\"INSERT INTO T (v) VALUES ('row %d')\" % i)\n");
}

} // namespace

int main() {
    test::StandinServer server;
    {
        test::RawConnection raw(server.odbcString());
        test::RawStatement(raw).run(std::string("CREATE DATABASE ") + database);
        test::RawStatement(raw).run(std::string("USE ") + database +
                                    "\r\nCREATE TABLE T (v nvarchar(20))");
    }
    test::TempFolder folder;
    std::string script;
    for (int i = 0; i < batches; ++i)
        script += "INSERT INTO T (v) VALUES ('row " + std::to_string(i) + "')\r\nGO\r\n";
    test::writeFile(folder / "tiny.sql", script);

    // The rounds take turns, so that a busy spell of the machine falls on all of them alike.
    std::vector<double> plain, journal, pytds;
    for (int round = 0; round < rounds; ++round) {
        plain.push_back(kuzbatch(server, folder, {}, {}));
        journal.push_back(kuzbatch(server, folder, {}, {"--journal", "run.jsonl"}));
        pytds.push_back(pytdsLoop(server, folder));
    }
    for (const auto* times : {&plain, &journal, &pytds})
        if (std::any_of(times->begin(), times->end(), [](double t) { return t < 0; }))
            return 1;

    // Round trips: the batches the server received in the database during one more run.
    const size_t before = server.batches().size();
    kuzbatch(server, folder, {}, {});
    size_t inDatabase = 0;
    const std::vector<std::string> received = server.batches();
    for (size_t i = before; i < received.size(); ++i)
        inDatabase += received[i].rfind(std::string(database) + "\t", 0) == 0 ? 1 : 0;
    // fsyncs: strace counts the journal's calls in one more run.
    const std::string trace = (folder / "trace.txt").string();
    kuzbatch(server, folder,
             {"/usr/bin/strace", "-f", "-c", "-e", "trace=fsync,fdatasync", "-o", trace},
             {"--journal", "run.jsonl"});
    const int fsyncs = bench::fsyncsTraced(trace);

    const double k = median(plain), j = median(journal), p = median(pytds);
    std::printf("%d one-line GO batches in one database, median of %d rounds:\n", batches, rounds);
    std::printf("  kuzbatch                 %.2f s, %.2f ms per batch\n", k, k / batches * 1000);
    std::printf("  kuzbatch --journal       %.2f s, %.2f ms per batch\n", j, j / batches * 1000);
    std::printf("  pytds loop               %.2f s, %.2f ms per batch\n", p, p / batches * 1000);
    std::printf("  kuzbatch / pytds            %.2f (target at most 1.0)\n", k / p);
    std::printf("  kuzbatch --journal / pytds  %.2f (target at most 1.15)\n", j / p);
    std::printf("  round trips per batch       %.3f (batches received in the database / %d)\n",
                static_cast<double>(inDatabase) / batches, batches);
    std::printf("  fsyncs per kept batch       %.3f\n", static_cast<double>(fsyncs) / batches);
    return 0;
}
