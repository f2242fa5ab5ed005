// kuzbatch over many databases on several servers, against the stand-in server:
// - 10,000 databases on 4 stand-ins, --jobs 32, a journal, a script that waits 10 ms on the
//   server: the run's time against the ideal, 10,000 x 10 ms / 32 connections (target: at most
//   1.2 times the ideal);
// - kuzbatch's own CPU time per database (user and system, from the run's resource use);
// - its peak resident memory over the 10,000 databases against a run over 4,000 of them: the
//   growth per database (target: under 1 KiB).
// The machine's other load counts against every figure here: the stand-ins share its cores.
#include "support/RawOdbc.h"
#include "support/RunProgram.h"
#include "support/StandinServer.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace kuz;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int servers = 4, perServer = 2500, jobs = 32;
constexpr double waitSeconds = 0.010;

struct Usage {
    double seconds = -1, cpu = 0;
    long maxKiB = 0;
};

// One kuzbatch run over the databases matching the pattern on every server, under
// /usr/bin/time for its CPU time and peak resident memory.
Usage run(const std::vector<std::unique_ptr<test::StandinServer>>& on,
          const test::TempFolder& folder, const std::string& pattern) {
    std::filesystem::remove(folder / "run.jsonl");
    std::vector<std::string> args = {
        "/usr/bin/time", "-o", (folder / "usage").string(), "-f", "%U %S %M", KUZBATCH_PATH};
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
    double user = 0, system = 0;
    std::ifstream usage(folder / "usage");
    usage >> user >> system >> u.maxKiB;
    u.cpu = user + system;
    return u;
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

    const Usage all = run(on, folder, "KUZ_M%");
    const Usage part = run(on, folder, "KUZ_M0%"); // 1,000 a server
    if (all.seconds < 0 || part.seconds < 0)
        return 1;
    const int databases = servers * perServer, fewer = servers * 1000;
    const double ideal = databases * waitSeconds / jobs;
    std::printf("%d databases on %d stand-ins, --jobs %d, --journal, a 10 ms script:\n", databases,
                servers, jobs);
    std::printf("  the run                  %.2f s; ideal %.2f s; ratio %.2f (target <= 1.2)\n",
                all.seconds, ideal, all.seconds / ideal);
    std::printf("  kuzbatch's CPU time      %.3f ms per database\n", all.cpu / databases * 1000);
    std::printf("  peak resident memory     %ld KiB over %d databases, %ld KiB over %d\n",
                all.maxKiB, databases, part.maxKiB, fewer);
    std::printf("  growth per database      %.2f KiB (target < 1)\n",
                static_cast<double>(all.maxKiB - part.maxKiB) / (databases - fewer));
    return 0;
}
