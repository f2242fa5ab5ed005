/*
 * Implements the server collation on top of ICU and SQLite: text comparison, LIKE matching and
 * conversion to and from the Windows-1254 code page. Each thread gets its own ICU collator, using
 * Turkish rules at secondary strength, and its own converter, both created on first use.
 * compareText strips trailing spaces and hands both strings to the collator. likeMatch decodes
 * text and pattern into code points, parses the pattern into parts and matches one character at a
 * time through compareChar. registerCollation makes compareText a SQLite collation and likeMatch
 * SQLite's like() for two and three arguments.
 */
#include "Collation.h"

#include "SqlError.h"

#include <memory>
#include <sqlite3.h>
#include <string>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <vector>

namespace standin {
namespace {

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};

// ICU's Turkish rules at secondary strength are exactly case-insensitive and accent-sensitive.
// A collator is not to be shared between threads, and every client has a thread: one each.
const UCollator* collator() {
    // Built on the first call in each thread and closed when the thread ends; if ucol_open fails,
    // the SqlError reaches the caller of collator() and so every comparison and LIKE.
    thread_local const std::unique_ptr<UCollator, CollatorCloser> turkish = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UCollator, CollatorCloser> c(ucol_open("tr", &status));
        if (U_FAILURE(status))
            throw SqlError(50000, std::string("The Turkish collation is not available: ") +
                                      u_errorName(status));
        ucol_setStrength(c.get(), UCOL_SECONDARY);
        return c;
    }();
    return turkish.get();
}

std::string_view withoutTrailingSpaces(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// Decodes UTF-8 into one char32_t per code point so that LIKE steps through characters rather than
// bytes; a malformed sequence yields U+FFFD instead of failing.
std::u32string codePoints(std::string_view s) {
    std::u32string out;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(p, i, length, c);
        out += static_cast<char32_t>(c < 0 ? 0xFFFD : c);
    }
    return out;
}

// Compares two single characters through the collator by writing each as UTF-16, one unit or a
// surrogate pair. Under secondary strength 'a' and 'A' compare equal, while 'a' and 'á' do not.
int compareChar(char32_t a, char32_t b) {
    if (a == b)
        return 0;
    UChar x[2], y[2];
    int32_t nx = 0, ny = 0;
    UBool error = false;
    U16_APPEND(x, nx, 2, static_cast<UChar32>(a), error);
    U16_APPEND(y, ny, 2, static_cast<UChar32>(b), error);
    // U16_APPEND flags a value it cannot encode, such as one above U+10FFFF; such characters fall
    // back to code point order.
    if (error)
        return a < b ? -1 : 1;
    switch (ucol_strcoll(collator(), x, nx, y, ny)) {
    case UCOL_LESS:
        return -1;
    case UCOL_GREATER:
        return 1;
    default:
        return 0;
    }
}

// One element of a LIKE pattern.
struct PatternPart {
    enum Kind { AnyRun, AnyOne, Plain, Set } kind;
    char32_t plain = 0;
    std::vector<std::pair<char32_t, char32_t>> ranges; // Set: single characters as [c, c]
    bool negated = false;

    bool matches(char32_t c) const {
        switch (kind) {
        // AnyRun is matched by likeMatch itself, so here it reaches the default case and matches
        // nothing.
        case AnyOne:
            return true;
        case Plain:
            return compareChar(plain, c) == 0;
        case Set: {
            bool in = false;
            for (const auto& [low, high] : ranges)
                in = in || (compareChar(low, c) <= 0 && compareChar(c, high) <= 0);
            return in != negated;
        }
        default:
            return false;
        }
    }
};

std::vector<PatternPart> parsePattern(const std::u32string& p, char32_t escape) {
    std::vector<PatternPart> parts;
    for (size_t i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        // An escape as the pattern's last character has nothing to escape, so it falls through and
        // is read as whatever character it is.
        if (escape != 0 && c == escape && i + 1 < p.size()) {
            parts.push_back({PatternPart::Plain, p[++i], {}, false});
        } else if (c == '%') {
            // Adjacent % signs collapse into one AnyRun, since %% matches exactly what % does.
            if (parts.empty() || parts.back().kind != PatternPart::AnyRun)
                parts.push_back({PatternPart::AnyRun, 0, {}, false});
        } else if (c == '_') {
            parts.push_back({PatternPart::AnyOne, 0, {}, false});
        } else if (c == '[' && p.find(U']', i + 1) != std::u32string::npos) {
            PatternPart set{PatternPart::Set, 0, {}, false};
            size_t k = i + 1;
            if (k < p.size() && p[k] == '^') {
                set.negated = true;
                ++k;
            }
            // A ] right after the opening bracket closes an empty set, as on SQL Server.
            for (; p[k] != ']'; ++k) {
                // x-y becomes a range only when y is not the closing bracket, so in [a-] the - is
                // a character of its own. Example: [a-cx] gives the ranges [a,c] and [x,x].
                if (k + 2 < p.size() && p[k + 1] == '-' && p[k + 2] != ']') {
                    set.ranges.emplace_back(p[k], p[k + 2]);
                    k += 2;
                } else {
                    set.ranges.emplace_back(p[k], p[k]);
                }
            }
            parts.push_back(std::move(set));
            // i lands on the closing bracket, and the loop's ++i steps past it.
            i = k;
        } else {
            parts.push_back({PatternPart::Plain, c, {}, false});
        }
    }
    return parts;
}

// SQLite's collation callback passes lengths in bytes and strings without a terminator, hence the
// explicit views.
int collate(void*, int na, const void* a, int nb, const void* b) {
    return compareText(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                       std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)));
}

std::string_view textOf(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

// like(pattern, text[, escape]), as SQLite calls it for "text LIKE pattern [ESCAPE e]".
void likeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // Any NULL argument makes the whole LIKE NULL.
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
    char32_t escape = 0;
    if (argc == 3) {
        // The escape is counted in code points, so a two-byte Turkish letter is still one
        // character.
        std::u32string e = codePoints(textOf(argv[2]));
        if (e.size() != 1) {
            sqlite3_result_error(context, "The escape of LIKE must be one character.", -1);
            return;
        }
        escape = e[0];
    }
    try {
        // SQLite passes the pattern first and the text second, so the arguments are swapped here.
        // An exception becomes an SQL error instead of crossing into SQLite.
        sqlite3_result_int(context, likeMatch(textOf(argv[1]), textOf(argv[0]), escape) ? 1 : 0);
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    }
}

} // namespace

int compareText(std::string_view a, std::string_view b) {
    // Trailing spaces go first, so 'ab' and 'AB  ' compare equal.
    a = withoutTrailingSpaces(a);
    b = withoutTrailingSpaces(b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = ucol_strcollUTF8(collator(), a.data(), static_cast<int32_t>(a.size()),
                                          b.data(), static_cast<int32_t>(b.size()), &status);
    // If ICU fails, the byte order of the stripped strings gives the answer instead.
    if (U_FAILURE(status))
        return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

bool likeMatch(std::string_view text, std::string_view pattern, char32_t escape) {
    const std::u32string t = codePoints(text);
    const std::vector<PatternPart> parts = parsePattern(codePoints(pattern), escape);
    // Greedy matching that returns to the last % when what follows it fails: enough, since
    // every other element takes exactly one character.
    size_t ti = 0, pi = 0;
    // starPart is the last % seen, and starText is the text position it currently stops at. Each
    // failure after it lets that % take one more character. Example: 'a%b' against 'axb' fails b
    // against x, retries with % holding x, then matches b.
    size_t starPart = std::u32string::npos, starText = 0;
    while (ti < t.size()) {
        if (pi < parts.size() && parts[pi].kind == PatternPart::AnyRun) {
            starPart = pi++;
            starText = ti;
        } else if (pi < parts.size() && parts[pi].matches(t[ti])) {
            ++pi;
            ++ti;
        } else if (starPart != std::u32string::npos) {
            pi = starPart + 1;
            ti = ++starText;
        } else {
            return false;
        }
    }
    // Once the text is used up, only trailing % signs may remain: 'ab%' matches 'ab', but 'ab_'
    // does not.
    while (pi < parts.size() && parts[pi].kind == PatternPart::AnyRun)
        ++pi;
    return pi == parts.size();
}

namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// The collation's code page, one converter per thread (a converter keeps state).
UConverter* turkishCodePage() {
    thread_local const std::unique_ptr<UConverter, ConverterCloser> turkish = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, ConverterCloser> c(ucnv_open("windows-1254", &status));
        if (U_FAILURE(status))
            throw SqlError(50000,
                           std::string("Code page 1254 is not available: ") + u_errorName(status));
        // '?' is written for any character Windows-1254 cannot hold.
        ucnv_setSubstChars(c.get(), "?", 1, &status);
        return c;
    }();
    return turkish.get();
}

} // namespace

std::string fromCodePage(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string wide(bytes.size() * 2 + 1, u'\0');
    const int32_t wideLength = ucnv_toUChars(
        turkishCodePage(), reinterpret_cast<UChar*>(wide.data()), static_cast<int32_t>(wide.size()),
        bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // Each UTF-16 unit becomes at most three UTF-8 bytes, so three bytes per unit plus one is
    // enough.
    std::string out(static_cast<size_t>(wideLength) * 3 + 1, '\0');
    int32_t length = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length,
                reinterpret_cast<const UChar*>(wide.data()), wideLength, &status);
    // Both ICU calls share status, so a failure in either one returns the input bytes unchanged.
    if (U_FAILURE(status))
        return std::string(bytes);
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string toCodePage(std::string_view utf8) {
    UConverter* turkish = turkishCodePage();
    UErrorCode status = U_ZERO_ERROR;
    // UTF-8 never has fewer bytes than the UTF-16 units it encodes, so one unit per byte is
    // enough. A malformed sequence becomes U+FFFD and then '?'.
    std::u16string wide(utf8.size(), u'\0');
    int32_t wideLength = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(wide.data()), static_cast<int32_t>(wide.size()),
                         &wideLength, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                         nullptr, &status);
    std::string out(static_cast<size_t>(wideLength) + 1, '\0');
    const int32_t length =
        ucnv_fromUChars(turkish, out.data(), static_cast<int32_t>(out.size()),
                        reinterpret_cast<const UChar*>(wide.data()), wideLength, &status);
    if (U_FAILURE(status))
        return std::string(utf8);
    out.resize(static_cast<size_t>(length));
    return out;
}

void registerCollation(sqlite3* db) {
    // Registering like() for both arities replaces SQLite's built-in LIKE on this connection.
    sqlite3_create_collation(db, collationName, SQLITE_UTF8, nullptr, collate);
    for (int argc : {2, 3})
        sqlite3_create_function(db, "like", argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                likeFunction, nullptr, nullptr);
}

} // namespace standin
