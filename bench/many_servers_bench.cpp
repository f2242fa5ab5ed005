// kuzbatch over many databases on several servers, against the stand-in server:
// - 10,000 databases on 4 stand-ins, --jobs 32, a journal, a script that waits 10 ms on the
//   server: the run's time against the ideal, 10,000 x 10 ms / 32 connections (target: at most
//   1.2 times the ideal);
// - kuzbatch's own CPU time per database (user and system, from the run's resource use);
// - its peak resident memory over the 10,000 databases against a run over 4,000 of them: the
//   growth per database (target: under 1 KiB);
// - the round trips per database (the batches the stand-ins received, over the databases) and
//   the journal's fsyncs per database (counted by strace in one more run over 4,000 of them).
// The machine's other load counts against every figure here: the stand-ins share its cores.
#include "StraceCounts.h"
#include "support/RawOdbc.h"
#include "support/RunProgram.h"
#include "support/StandinServer.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace kuz;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int servers = 4, perServer = 2500, jobs = 32;
constexpr double waitSeconds = 0.010;

struct Usage {
    double seconds = -1, user = 0, system = 0;
    long maxKiB = 0;
};

// One kuzbatch run over the databases matching the pattern on every server, under
// /usr/bin/time for its CPU time and peak resident memory, or under the tracer given.
Usage run(const std::vector<std::unique_ptr<test::StandinServer>>& on,
          const test::TempFolder& folder, const std::string& pattern,
          std::vector<std::string> tracer = {}) {
    std::filesystem::remove(folder / "run.jsonl");
    std::vector<std::string> args =
        tracer.empty() ? std::vector<std::string>{"/usr/bin/time", "-o",
                                                  (folder / "usage").string(), "-f", "%U %S %M"}
                       : std::move(tracer);
    args.push_back(KUZBATCH_PATH);
    for (const auto& s : on) {
        args.push_back("--server");
        args.push_back(s->address());
    }
    for (const std::string& a :
         {std::string("--user"), std::string("sa"), std::string("--pattern"), pattern,
          std::string("--script"), std::string("wait.sql"), std::string("--jobs"),
          std::to_string(jobs), std::string("--journal"), std::string("run.jsonl")})
        args.push_back(a);
    const auto start = Clock::now();
    const test::ProgramRun r =
        test::runProgram(args, folder.path(), {{"KUZ_PASSWORD", test::StandinServer::password}});
    Usage u;
    if (r.status != 0) {
        std::fprintf(stderr, "kuzbatch failed:\n%s", r.err.c_str());
        return u;
    }
    u.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::ifstream usage(folder / "usage");
    usage >> u.user >> u.system >> u.maxKiB;
    return u;
}

// The batches the stand-ins have received so far.
size_t batchesReceived(const std::vector<std::unique_ptr<test::StandinServer>>& on) {
    size_t n = 0;
    for (const auto& s : on)
        n += s->batches().size();
    return n;
}

} // namespace

int main() {
    std::vector<std::unique_ptr<test::StandinServer>> on;
    for (int s = 0; s < servers; ++s) {
        on.push_back(std::make_unique<test::StandinServer>());
        test::RawConnection raw(on.back()->odbcString());
        for (int i = 0; i < perServer; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "KUZ_M%04d_2024", i);
            test::RawStatement(raw).run(std::string("CREATE DATABASE ") + name);
        }
    }
    test::TempFolder folder;
    test::writeFile(folder / "wait.sql", "WAITFOR DELAY '00:00:00.010'\r\n");

    const size_t received = batchesReceived(on);
    const Usage all = run(on, folder, "KUZ_M%");
    const size_t roundTrips = batchesReceived(on) - received;
    const Usage part = run(on, folder, "KUZ_M0%"); // 1,000 a server
    const std::string trace = (folder / "trace.txt").string();
    const Usage traced =
        run(on, folder, "KUZ_M0%",
            {"/usr/bin/strace", "-f", "-c", "-e", "trace=fsync,fdatasync", "-o", trace});
    if (all.seconds < 0 || part.seconds < 0 || traced.seconds < 0)
        return 1;
    const int databases = servers * perServer, fewer = servers * 1000;
    const double ideal = databases * waitSeconds / jobs;
    std::printf("%d databases on %d stand-ins, --jobs %d, --journal, a 10 ms script:\n", databases,
                servers, jobs);
    std::printf("  the run                  %.2f s; ideal %.2f s; ratio %.2f (target <= 1.2)\n",
                all.seconds, ideal, all.seconds / ideal);
    std::printf("  kuzbatch's CPU time      %.3f ms per database (user %.3f, system %.3f)\n",
                (all.user + all.system) / databases * 1000, all.user / databases * 1000,
                all.system / databases * 1000);
    std::printf("  peak resident memory     %ld KiB over %d databases, %ld KiB over %d\n",
                all.maxKiB, databases, part.maxKiB, fewer);
    std::printf("  growth per database      %.2f KiB (target < 1)\n",
                static_cast<double>(all.maxKiB - part.maxKiB) / (databases - fewer));
    std::printf("  round trips per database %.2f (batches received / %d)\n",
                static_cast<double>(roundTrips) / databases, databases);
    std::printf("  fsyncs per database      %.3f (over %d databases)\n",
                static_cast<double>(bench::fsyncsTraced(trace)) / fewer, fewer);
    return 0;
}
