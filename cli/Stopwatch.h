#pragma once

#include <chrono>

namespace kuz {

// The seconds a database's work or a whole run took, for the result lines and the summary.
using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace kuz
