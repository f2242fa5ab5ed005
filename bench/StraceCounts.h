#pragma once

#include "support/TestFolders.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace kuz::bench {

// The fsync and fdatasync calls of a run traced by strace -c: its table holds "% time,
// seconds, usecs/call, calls, [errors,] syscall".
inline int fsyncsTraced(const std::filesystem::path& trace) {
    int fsyncs = 0;
    std::istringstream table(test::readFile(trace));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string word; fields >> word;)
            f.push_back(word);
        if (f.size() >= 5 && (f.back() == "fsync" || f.back() == "fdatasync"))
            fsyncs += std::stoi(f[3]);
    }
    return fsyncs;
}

} // namespace kuz::bench
