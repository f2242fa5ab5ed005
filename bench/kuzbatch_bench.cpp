// kuzbatch at scale, against the stand-in server, every figure measured in this run:
// - 1,000 databases with a script that waits 50 ms on the server: --jobs 8 against --jobs 1
//   (target: at least 7 times faster);
// - kuzbatch's own cost per database beyond its round trips: kuzbatch --jobs 1 with a script
//   that does nothing, against a bare ODBC loop that makes the same round trips on one
//   connection (USE, the script, the open-transaction check) (target: under 1 ms);
// - what a Linux DBA writes today over the same 50 ms script, on a sample of the databases:
//   a shell loop starting FreeTDS's tsql once per database, and a Python loop over pytds on
//   one connection; kuzbatch's time per database as a ratio to each.
#include "PytdsLoop.h"
#include "support/RawOdbc.h"
#include "support/RunProgram.h"
#include "support/StandinServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kuz;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int databases = 1000;
constexpr int sampled = 100; // databases the per-process baselines go through
constexpr int rounds = 3;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string name(int i) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "KUZ_JOBS%04d_2024", i);
    return buffer;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One run of kuzbatch over every database; its time, or a negative one when it failed.
double kuzbatch(const test::StandinServer& server, const test::TempFolder& folder,
                const std::string& script, int jobs) {
    const auto start = Clock::now();
    const test::ProgramRun r =
        test::runProgram({KUZBATCH_PATH, "--server", server.address(), "--user", "sa", "--pattern",
                          "KUZ_JOBS%", "--script", script, "--jobs", std::to_string(jobs)},
                         folder.path(), {{"KUZ_PASSWORD", test::StandinServer::password}});
    const double seconds = secondsSince(start);
    if (r.status != 0) {
        std::fprintf(stderr, "kuzbatch --jobs %d failed:\n%s%s", jobs, r.out.c_str(),
                     r.err.c_str());
        return -1;
    }
    return seconds;
}

// The same round trips as kuzbatch makes, by hand on one connection: connect, list, and for
// each database USE, the script and the open-transaction check.
double bareLoop(const test::StandinServer& server, const std::string& script) {
    const auto start = Clock::now();
    test::RawConnection c(server.odbcString());
    test::RawStatement s(c);
    const auto list = s.run("SELECT name FROM master.dbo.sysdatabases WHERE name LIKE 'KUZ_JOBS%'");
    for (const auto& row : list.front().rows) {
        s.run("USE [" + row[0] + "]");
        s.run(script);
        s.run("SELECT @@TRANCOUNT");
    }
    return secondsSince(start);
}

// A shell loop that starts tsql once per database, over the sample.
double tsqlLoop(const test::StandinServer& server, const test::TempFolder& folder) {
    std::string loop =
        "for i in $(seq 0 " + std::to_string(sampled - 1) +
        "); do db=$(printf 'KUZ_JOBS%04d_2024' $i); printf 'USE [%s]\\ngo\\n"
        "WAITFOR DELAY '\\''00:00:00.050'\\''\\ngo\\nexit\\n' $db | tsql -H 127.0.0.1"
        " -p " +
        std::to_string(server.port()) + " -U sa -P '" + test::StandinServer::password +
        "' >/dev/null 2>&1 || exit 1; done";
    const auto start = Clock::now();
    const test::ProgramRun r = test::runProgram({"/bin/bash", "-c", loop}, folder.path());
    return r.status == 0 ? secondsSince(start) : -1;
}

// A Python loop over pytds on one connection, over the sample.
double pytdsLoop(const test::StandinServer& server, const test::TempFolder& folder) {
    return bench::pytdsLoop(server, folder, {}, sampled,
                            "    cur.execute('USE [KUZ_JOBS%04d_2024]' % i)\n"
                            "    cur.execute(\"WAITFOR DELAY '00:00:00.050'\")\n");
}

} // namespace

int main() {
    test::StandinServer server;
    {
        test::RawConnection raw(server.odbcString());
        for (int i = 0; i < databases; ++i)
            test::RawStatement(raw).run("CREATE DATABASE " + name(i));
    }
    test::TempFolder folder;
    const std::string wait = "WAITFOR DELAY '00:00:00.050'\r\n", nothing = "SET NOCOUNT ON\r\n";
    test::writeFile(folder / "wait.sql", wait);
    test::writeFile(folder / "nothing.sql", nothing);

    // The rounds take turns, so that a busy spell of the machine falls on all of them alike.
    std::vector<double> ones, eights, owns, bares, tsqls, pytdss;
    for (int round = 0; round < rounds; ++round) {
        ones.push_back(kuzbatch(server, folder, "wait.sql", 1));
        eights.push_back(kuzbatch(server, folder, "wait.sql", 8));
        owns.push_back(kuzbatch(server, folder, "nothing.sql", 1));
        bares.push_back(bareLoop(server, nothing));
        tsqls.push_back(tsqlLoop(server, folder));
        pytdss.push_back(pytdsLoop(server, folder));
    }
    for (const auto* times : {&ones, &eights, &owns, &tsqls, &pytdss})
        if (*std::min_element(times->begin(), times->end()) < 0)
            return 1;
    const double one = median(ones), eight = median(eights), own = median(owns),
                 bare = median(bares), tsql = median(tsqls), pytds = median(pytdss);
    std::printf("medians of %d rounds\n", rounds);
    const double perDatabase = one / databases;
    std::printf("kuzbatch over %d databases, each waiting 50 ms on the server\n", databases);
    std::printf("  --jobs 1   %.2f s\n", one);
    std::printf("  --jobs 8   %.2f s\n", eight);
    std::printf("  speed-up   %.2f (median of the rounds' own %.2f; target >= 7)\n", one / eight,
                [&] {
                    std::vector<double> r;
                    for (size_t k = 0; k < ones.size(); ++k)
                        r.push_back(ones[k] / eights[k]);
                    return median(r);
                }());
    std::printf("kuzbatch's own cost per database, a script that does nothing\n");
    std::printf("  kuzbatch --jobs 1   %.3f s\n", own);
    std::printf("  bare ODBC loop      %.3f s (the same round trips on one connection)\n", bare);
    std::printf("  overhead            %.3f ms per database (target < 1)\n",
                (own - bare) / databases * 1000);
    std::printf("What a DBA writes today, %d databases of the 50 ms script\n", sampled);
    std::printf("  tsql once per database   %.2f s, %.1f ms per database\n", tsql,
                tsql / sampled * 1000);
    std::printf("  pytds loop               %.2f s, %.1f ms per database\n", pytds,
                pytds / sampled * 1000);
    std::printf("  kuzbatch --jobs 1        %.1f ms per database: %.2f of tsql's time, %.2f of "
                "pytds's\n",
                perDatabase * 1000, perDatabase / (tsql / sampled),
                perDatabase / (pytds / sampled));
    std::printf("  kuzbatch --jobs 8        %.1f ms per database: %.2f of tsql's time, %.2f of "
                "pytds's\n",
                eight / databases * 1000, eight / databases / (tsql / sampled),
                eight / databases / (pytds / sampled));
    return 0;
}
