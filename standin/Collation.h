#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace standin {

// The server's collation, Turkish_CI_AS: Turkish letter order (C < Ç < D, I < İ with the
// dotless ı paired with I and the dotted i with İ), letter case ignored, accents kept, trailing
// spaces ignored as SQL Server pads the shorter text.
inline constexpr const char* collationName = "Turkish_CI_AS";

// Below zero, zero or above zero as a sorts before, with or after b.
int compareText(std::string_view a, std::string_view b);
inline bool equalText(std::string_view a, std::string_view b) {
    return compareText(a, b) == 0;
}

// T-SQL LIKE under the collation: % any run, _ one character, [abc], [a-f] and [^abc] one
// character of (or not of) a set; the escape character, when given, makes the next one plain.
bool likeMatch(std::string_view text, std::string_view pattern, char32_t escape = 0);

// The text in the collation's code page, Windows-1254, as a varchar holds it; a character the
// code page lacks becomes '?', as on SQL Server.
std::string toCodePage(std::string_view utf8);
// The UTF-8 text of bytes in the collation's code page.
std::string fromCodePage(std::string_view bytes);

// Makes the collation known to the connection under collationName and replaces its like()
// (two and three arguments) with likeMatch.
void registerCollation(sqlite3* db);

} // namespace standin
