#pragma once

#include "SqlError.h"

namespace standin {

// How many levels the stand-in's own recursive readers follow (the expression typer, the
// reader of IF and BEGIN ... END). SQLite's parser refuses far shallower nesting of its own
// (about 100 parentheses, 20 subqueries), so every statement SQLite accepts stays well inside.
inline constexpr int maxNesting = 1000;

inline SqlError nestedTooDeeply() {
    return SqlError(191,
                    "Some part of your SQL statement is nested too deeply. Rewrite the query or "
                    "break it up into smaller queries.",
                    15);
}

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
