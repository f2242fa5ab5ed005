#pragma once

#include "Values.h"

#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace standin {

// Decimal columns keep their values exactly, as texts ("1234567.891"), which SQLite would
// otherwise hold as doubles of about 15 digits. They compare and sort as numbers under this
// collation, and SUM adds them exactly.
inline constexpr const char* decimalCollationName = "KUZ_DECIMAL";

// An exact decimal: the digits as an integer and the places after the point.
struct ExactDecimal {
    Int128 digits = 0;
    int scale = 0;

    // "-12.340" is -1234 at scale 3; a number written with an exponent goes through a double.
    static std::optional<ExactDecimal> parse(std::string_view text);
    std::string toString() const;
};

// Numbers in order of value; a text that is no number after every number, by its bytes.
int compareDecimalTexts(std::string_view a, std::string_view b);

// Registers the collation and replaces SQLite's sum() with one that adds decimal texts exactly.
void registerDecimal(sqlite3* db);

} // namespace standin
