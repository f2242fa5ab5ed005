#pragma once

#include "support/RunProgram.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace kuz::bench {

// A baseline of what a DBA writes by hand: a Python loop over pytds on one connection to the
// server (in autocommit, in the database given, none for the login's default), running body
// (Python statements with the cursor `cur` and the count `n` at hand) n times. Its seconds from
// the start of the interpreter, or a negative number when it failed.
inline double pytdsLoop(const test::StandinServer& server, const test::TempFolder& folder,
                        const std::string& database, int n, const std::string& body) {
    test::writeFile(folder / "loop.py",
                    "import sys, pytds\n"
                    "c = pytds.connect(server='127.0.0.1', port=int(sys.argv[1]), user='sa',\n"
                    "                  password=sys.argv[2], autocommit=True,\n"
                    "                  database=sys.argv[3] or None)\n"
                    "cur = c.cursor()\n"
                    "n = int(sys.argv[4])\n"
                    "for i in range(n):\n" +
                        body);
    const auto start = std::chrono::steady_clock::now();
    const test::ProgramRun r =
        test::runProgram({"/usr/bin/python3", "loop.py", std::to_string(server.port()),
                          test::StandinServer::password, database, std::to_string(n)},
                         folder.path());
    if (r.status != 0) {
        std::fprintf(stderr, "the pytds loop failed:\n%s", r.err.c_str());
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace kuz::bench
