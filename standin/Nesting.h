#pragma once

#include "Batch.h"
#include "SqlError.h"

#include <vector>

namespace standin {

// How many levels the stand-in's own recursive readers follow (the expression typer, the
// reader of IF and BEGIN ... END). SQLite's parser refuses far shallower nesting of its own
// (about 100 parentheses, 20 subqueries), so every statement SQLite accepts stays well inside.
inline constexpr int maxNesting = 1000;

// SQL Server compiles CASE expressions nested at most this many levels deep.
inline constexpr int maxCaseNesting = 10;

inline SqlError nestedTooDeeply() {
    return SqlError(191,
                    "Some part of your SQL statement is nested too deeply. Rewrite the query or "
                    "break it up into smaller queries.",
                    15);
}

// The typer spends up to three levels of its descent on each parenthesis or CASE, and looks
// for the end of each before it goes in: a statement nested beyond what the descent allows is
// refused with 191 at once, rather than after a scan that grows with the square of its length.
void checkExpressionNesting(const std::vector<const Token*>& words);

// A CASE nested inside more than maxCaseNesting others fails with SQL Server's error 125.
void checkCaseNesting(const std::vector<const Token*>& words);

// One level of a recursive descent over a statement: the level beyond maxNesting fails with
// SQL Server's error 191 instead of exhausting the thread's stack.
class NestingLevel {
public:
    explicit NestingLevel(int& depth) : depth_(depth) {
        if (depth_ >= maxNesting)
            throw nestedTooDeeply();
        ++depth_;
    }
    ~NestingLevel() { --depth_; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

private:
    int& depth_;
};

} // namespace standin
