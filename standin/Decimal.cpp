#include "Decimal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>

namespace standin {
namespace {

constexpr Int128 limit = static_cast<Int128>(1) << 124; // beyond 38 digits, with room

// Both brought to the larger scale; false when that overflows.
bool align(ExactDecimal& a, ExactDecimal& b) {
    while (a.scale < b.scale) {
        if (a.digits > limit / 10 || a.digits < -limit / 10)
            return false;
        a.digits *= 10;
        ++a.scale;
    }
    while (b.scale < a.scale) {
        if (b.digits > limit / 10 || b.digits < -limit / 10)
            return false;
        b.digits *= 10;
        ++b.scale;
    }
    return true;
}

std::optional<ExactDecimal> fromValue(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return ExactDecimal{sqlite3_value_int64(v), 0};
    case SQLITE_FLOAT: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", sqlite3_value_double(v));
        return ExactDecimal::parse(buffer);
    }
    case SQLITE_TEXT:
        return ExactDecimal::parse(reinterpret_cast<const char*>(sqlite3_value_text(v)));
    default:
        return std::nullopt;
    }
}

// SUM: integers stay integers, any double makes a double, decimal texts add exactly.
struct SumState {
    bool any = false, real = false, text = false, overflow = false;
    double asDouble = 0;
    ExactDecimal exact;
};

// SQLite's aggregate memory is aligned for 8 bytes, a 128-bit integer needs 16: the state is
// copied in and out.
SumState loadState(void* raw) {
    SumState state;
    std::memcpy(&state, raw, sizeof state);
    return state;
}

void sumStep(sqlite3_context* context, int, sqlite3_value** argv) {
    void* raw = sqlite3_aggregate_context(context, sizeof(SumState));
    if (!raw)
        return;
    SumState s = loadState(raw);
    SumState* state = &s;
    struct Store {
        void* raw;
        SumState* state;
        ~Store() { std::memcpy(raw, state, sizeof(SumState)); }
    } store{raw, state};
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_NULL)
        return;
    state->any = true;
    state->real = state->real || type == SQLITE_FLOAT;
    state->text = state->text || type == SQLITE_TEXT;
    state->asDouble += sqlite3_value_double(argv[0]);
    std::optional<ExactDecimal> d = fromValue(argv[0]);
    if (!d || !align(state->exact, *d)) {
        state->overflow = true;
        return;
    }
    state->exact.digits += d->digits;
    if (state->exact.digits > limit || state->exact.digits < -limit)
        state->overflow = true;
}

void sumFinal(sqlite3_context* context) {
    void* raw = sqlite3_aggregate_context(context, 0);
    const std::optional<SumState> loaded =
        raw ? std::optional<SumState>(loadState(raw)) : std::nullopt;
    const SumState* state = loaded ? &*loaded : nullptr;
    if (!state || !state->any) {
        sqlite3_result_null(context);
        return;
    }
    if (state->real || state->overflow) {
        sqlite3_result_double(context, state->asDouble);
        return;
    }
    if (!state->text) {
        if (state->exact.digits > INT64_MAX || state->exact.digits < INT64_MIN)
            sqlite3_result_error(context,
                                 "Arithmetic overflow error converting expression to "
                                 "data type bigint.",
                                 -1);
        else
            sqlite3_result_int64(context, static_cast<sqlite3_int64>(state->exact.digits));
        return;
    }
    // A double when it holds the sum exactly, so that comparisons with numbers still work; the
    // exact text otherwise.
    const std::string text = state->exact.toString();
    char buffer[64];
    const double d = std::strtod(text.c_str(), nullptr);
    std::snprintf(buffer, sizeof buffer, "%.15g", d);
    std::optional<ExactDecimal> back = ExactDecimal::parse(buffer);
    ExactDecimal mine = state->exact;
    if (back && align(mine, *back) && mine.digits == back->digits)
        sqlite3_result_double(context, d);
    else
        sqlite3_result_text(context, text.c_str(), -1, SQLITE_TRANSIENT);
}

int collate(void*, int na, const void* a, int nb, const void* b) {
    return compareDecimalTexts(
        std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
        std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)));
}

} // namespace

std::optional<ExactDecimal> ExactDecimal::parse(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (text.find_first_of("eE") != std::string_view::npos) {
        const std::string copy(text);
        char* end = nullptr;
        const double d = std::strtod(copy.c_str(), &end);
        if (end == copy.c_str() || !std::isfinite(d))
            return std::nullopt;
        char buffer[80];
        std::snprintf(buffer, sizeof buffer, "%.15g", d);
        if (std::string_view(buffer).find_first_of("eE") != std::string_view::npos)
            std::snprintf(buffer, sizeof buffer, "%.20f", d);
        return parse(buffer);
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    ExactDecimal out;
    bool any = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        any = true;
        if (out.digits > limit / 10)
            return std::nullopt;
        out.digits = out.digits * 10 + (c - '0');
        if (point)
            ++out.scale;
    }
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (!any || i != text.size())
        return std::nullopt;
    if (negative)
        out.digits = -out.digits;
    return out;
}

std::string ExactDecimal::toString() const {
    const bool negative = digits < 0;
    UInt128 magnitude = negative ? static_cast<UInt128>(-digits) : static_cast<UInt128>(digits);
    std::string reversed;
    do {
        reversed += static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    while (static_cast<int>(reversed.size()) <= scale)
        reversed += '0';
    std::string out = negative ? "-" : "";
    for (size_t k = reversed.size(); k-- > 0;) {
        out += reversed[k];
        if (scale > 0 && k == static_cast<size_t>(scale))
            out += '.';
    }
    return out;
}

int compareDecimalTexts(std::string_view a, std::string_view b) {
    std::optional<ExactDecimal> x = ExactDecimal::parse(a), y = ExactDecimal::parse(b);
    if (x && y) {
        if (align(*x, *y))
            return x->digits < y->digits ? -1 : x->digits > y->digits ? 1 : 0;
        const double dx = std::strtod(std::string(a).c_str(), nullptr);
        const double dy = std::strtod(std::string(b).c_str(), nullptr);
        return dx < dy ? -1 : dx > dy ? 1 : 0;
    }
    if (x || y)
        return x ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void registerDecimal(sqlite3* db) {
    sqlite3_create_collation(db, decimalCollationName, SQLITE_UTF8, nullptr, collate);
    sqlite3_create_function(db, "sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                            sumStep, sumFinal);
}

} // namespace standin
