/*
 * Converts a value being stored into a column whose declared type is numeric, raising the error
 * numbers and messages SQL Server gives. storeInColumn resolves the declared type to a Target,
 * then sends text to textInColumn and numbers to numberInColumn; NULL, blobs and non-numeric types
 * pass through unchanged. Integer and bit columns get an int64, float and real a double, and
 * numeric and money their exact decimal text. The text parsers (integerText, isFloatText,
 * moneyText) decide what counts as well formed before any range check runs.
 */
#include "Conversion.h"

#include "Decimal.h"
#include "SqlError.h"
#include "Text.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace standin {
namespace {

// Other marks a declared type with no numeric conversion, whose values are stored as given.
enum class Kind { Integer, Bit, Float, Real, Decimal, Money, Other };

// A numeric column's type as its conversion needs it.
struct Target {
    Kind kind = Kind::Other;
    std::string name; // as SQL Server's messages write it: "int", "numeric", "real"...
    ColumnType type;
    Int128 low = 0, high = 0; // the integer types' range; money's at four places
};

// Strips any "(p,s)" and trailing blanks to get the base name; an unknown name or an unparsable
// declaration gives Other. For example, "decimal(10, 2)" reads base "decimal" and takes the name
// "numeric", which is what the messages use for both spellings.
Target targetOf(const std::string& declared) {
    std::string base = declared.substr(0, declared.find('('));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    Target t;
    t.name = numericTypeName(base);
    if (t.name.empty() || !parseDeclaredType(declared, t.type))
        return {};
    // Bit, float, real and numeric keep a zero range, since only the integer and money kinds check
    // low and high.
    if (t.name == "int")
        t = {Kind::Integer, t.name, t.type, INT32_MIN, INT32_MAX};
    else if (t.name == "bigint")
        t = {Kind::Integer, t.name, t.type, INT64_MIN, INT64_MAX};
    else if (t.name == "smallint")
        t = {Kind::Integer, t.name, t.type, INT16_MIN, INT16_MAX};
    else if (t.name == "tinyint")
        t = {Kind::Integer, t.name, t.type, 0, 255};
    else if (t.name == "bit")
        t.kind = Kind::Bit;
    else if (t.name == "money")
        t = {Kind::Money, t.name, t.type, INT64_MIN, INT64_MAX};
    else if (t.name == "smallmoney")
        t = {Kind::Money, t.name, t.type, INT32_MIN, INT32_MAX};
    else if (t.name == "decimal" || t.name == "numeric")
        t = {Kind::Decimal, "numeric", t.type};
    else if (isReal(t.type)) // float(1) to float(24) is a real too
        t = {Kind::Real, "real", t.type};
    else
        t.kind = Kind::Float;
    return t;
}

// Only NVarChar is written nvarchar; every other origin, Unknown included, appears as varchar in
// messages.
std::string sourceName(StoredFrom from) {
    return from == StoredFrom::NVarChar ? "nvarchar" : "varchar";
}

std::string_view trimBlanks(std::string_view s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    // Only spaces are trimmed, so a tab or newline stays and makes the text fail its conversion.
    return s.substr(first, s.find_last_not_of(' ') + 1 - first);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// [sign][blanks]digits: the value, held at 2^80 beyond any integer type's range; nullopt when
// the text is no integer. A sign alone, or nothing, is 0.
std::optional<Int128> integerText(std::string_view s) {
    // Once the value reaches 2^80, further digits are still checked but no longer added, so a long
    // digit string stays out of every type's range without overflowing Int128.
    constexpr Int128 beyondAnyType = static_cast<Int128>(1) << 80;
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        // Blanks may follow the sign, so "- 5" reads as -5.
        negative = s[i++] == '-';
        while (i < s.size() && s[i] == ' ')
            ++i;
    }
    Int128 value = 0;
    for (; i < s.size(); ++i) {
        if (!isDigit(s[i]))
            return std::nullopt;
        if (value < beyondAnyType)
            value = value * 10 + (s[i] - '0');
    }
    // Empty text or a lone sign leaves value at 0.
    return negative ? -value : value;
}

// [sign]digits[.digits][(e|E)[sign]digits], at least one digit before the exponent.
bool isFloatText(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    auto digits = [&] {
        const size_t from = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        return i - from;
    };
    size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Rejects "", "+" and "."; ".5" and "5." pass because digits on either side of the point
    // count.
    if (mantissa == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        // An exponent marker needs digits, so "1e" and "1e+" fail.
        if (digits() == 0)
            return false;
    }
    // Anything left over, such as a trailing letter, rejects the text.
    return i == s.size();
}

// [sign][$][sign]digits, with thousands commas, [.digits]: the amount; nullopt when the text is
// no money.
std::optional<ExactDecimal> moneyText(std::string_view s) {
    std::string plain;
    size_t i = 0;
    bool signed_ = false;
    // One sign is allowed, either before or after the '$': "-$5" and "$-5" both read -5, while
    // "-$-5" fails on its second '-'.
    auto sign = [&] {
        if (!signed_ && i < s.size() && (s[i] == '+' || s[i] == '-')) {
            signed_ = true;
            if (s[i] == '-')
                plain += '-';
            ++i;
        }
    };
    sign();
    if (i < s.size() && s[i] == '$')
        ++i;
    sign();
    bool point = false, any = false;
    for (; i < s.size(); ++i) {
        // Commas are skipped anywhere before the point without checking groups of three, so
        // "1,2,3" reads 123; a comma after the point fails as a non-digit.
        if (s[i] == ',' && !point)
            continue;
        if (s[i] == '.' && !point) {
            point = true;
            plain += '.';
            continue;
        }
        if (!isDigit(s[i]))
            return std::nullopt;
        any = true;
        plain += s[i];
    }
    // Text with no digit at all, such as "$" or ".", is no money.
    return any ? ExactDecimal::parse(plain) : std::nullopt;
}

// A number as an exact decimal: a double by the 15 digits it has.
std::optional<ExactDecimal> exactOf(const Value& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v))
        return ExactDecimal{*n, 0};
    if (const auto* d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d))
            return std::nullopt;
        char buffer[64];
        // Fifteen significant digits keep a double's short form, so 0.1 becomes "0.1" rather than
        // its full binary expansion.
        std::snprintf(buffer, sizeof buffer, "%.15g", *d);
        return ExactDecimal::parse(buffer);
    }
    if (const auto* s = std::get_if<std::string>(&v))
        return ExactDecimal::parse(*s);
    return std::nullopt;
}

[[noreturn]] void overflow(const Target& target) {
    throw SqlError(8115, "Arithmetic overflow error converting expression to data type " +
                             target.name + ".");
}

double asDouble(const Value& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*n);
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    // Strings reach this point only after storeInColumn found them to be exact decimals; strtod
    // reads them, and for anything unreadable it gives 0.
    return std::strtod(std::get<std::string>(v).c_str(), nullptr);
}

Value roundedToReal(double d, const Target& target) {
    // Infinities pass through; only a finite value beyond FLT_MAX overflows. The float cast rounds
    // to single precision, and the result is widened back to be stored as a double.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
        overflow(target);
    return static_cast<double>(static_cast<float>(d));
}

ExactDecimal toDecimalColumn(const ExactDecimal& value, const Target& target,
                             const std::string& from) {
    // Rewrites toDecimalType's overflow message to name the source type and rethrows any other
    // error unchanged.
    try {
        return toDecimalType(value, target.type.precision, target.type.scale);
    } catch (const SqlError& e) {
        if (e.number != 8115)
            throw;
        throw SqlError(8115,
                       "Arithmetic overflow error converting " + from + " to data type numeric.");
    }
}

// A money amount at its four places, or nullopt beyond the type's range.
std::optional<ExactDecimal> toMoney(const ExactDecimal& value, const Target& target) {
    // Rounds to four places first, then compares the scaled digits with the range, so smallmoney's
    // INT32_MAX bound means 214748.3647.
    const ExactDecimal amount = toDecimalType(value, 38, 4);
    if (amount.digits < target.low || amount.digits > target.high)
        return std::nullopt;
    return amount;
}

Value numberInColumn(const Value& v, const Target& target) {
    switch (target.kind) {
    case Kind::Integer: {
        Int128 whole = 0;
        if (const auto* n = std::get_if<std::int64_t>(&v)) {
            whole = *n;
            // smallint and tinyint report error 220 with the value; int and bigint report 8115.
            if (whole < target.low || whole > target.high) {
                if (target.name == "smallint" || target.name == "tinyint")
                    throw SqlError(220, "Arithmetic overflow error for data type " + target.name +
                                            ", value = " + std::to_string(*n) + ".");
                overflow(target);
            }
        } else if (const auto* d = std::get_if<double>(&v)) {
            const double t = std::trunc(*d);
            // The negated test also sends NaN to overflow, and the ±1e19 bound keeps the Int128
            // cast defined before the exact range check below.
            if (!(t >= -1e19 && t <= 1e19))
                overflow(target);
            whole = static_cast<Int128>(t);
        } else {
            const std::optional<ExactDecimal> exact = exactOf(v);
            if (!exact)
                overflow(target);
            whole = exact->digits;
            // Dropping scale digits truncates toward zero: digits 12345 at scale 2 (123.45) gives
            // 123, and the loop stops early once nothing is left.
            for (int k = 0; k < exact->scale && whole != 0; ++k)
                whole /= 10;
        }
        if (whole < target.low || whole > target.high)
            overflow(target);
        return static_cast<std::int64_t>(whole);
    }
    case Kind::Bit:
        // Any nonzero value, 0.5 included, stores 1.
        return std::int64_t{asDouble(v) != 0 ? 1 : 0};
    case Kind::Float:
        return asDouble(v);
    case Kind::Real:
        return roundedToReal(asDouble(v), target);
    case Kind::Decimal: {
        const std::optional<ExactDecimal> exact = exactOf(v);
        if (!exact)
            overflow(target);
        // The source name only chooses the wording of the overflow message.
        const char* from = std::holds_alternative<std::int64_t>(v) ? "int"
                           : std::holds_alternative<double>(v)     ? "float"
                                                                   : "numeric";
        return toDecimalColumn(*exact, target, from).toString();
    }
    case Kind::Money: {
        const std::optional<ExactDecimal> exact = exactOf(v);
        const std::optional<ExactDecimal> amount = exact ? toMoney(*exact, target) : std::nullopt;
        if (!amount)
            overflow(target);
        return amount->toString();
    }
    case Kind::Other:
        break;
    }
    return v;
}

Value textInColumn(const std::string& text, StoredFrom from, const Target& target) {
    const std::string source = sourceName(from);
    const std::string_view s = trimBlanks(text);
    // The message quotes the text as written, blanks included, not the trimmed form.
    auto failed = [&] {
        return SqlError(245, "Conversion failed when converting the " + source + " value '" + text +
                                 "' to data type " + target.name + ".");
    };
    switch (target.kind) {
    case Kind::Integer: {
        const std::optional<Int128> n = integerText(s);
        // Malformed text such as "12.0" fails with 8114 for bigint and 245 for the other integer
        // types.
        if (!n && target.name == "bigint")
            throw SqlError(8114, "Error converting data type " + source + " to bigint.");
        if (!n)
            throw failed();
        if (*n >= target.low && *n <= target.high)
            return static_cast<std::int64_t>(*n);
        // Each integer type has its own overflow message: int 248, bigint 8115, and 244 naming
        // INT1 or INT2 for tinyint and smallint.
        if (target.name == "int")
            throw SqlError(248, "The conversion of the " + source + " value '" + text +
                                    "' overflowed an int column.");
        if (target.name == "bigint")
            overflow(target);
        throw SqlError(244, "The conversion of the " + source + " value '" + text +
                                "' overflowed an " + (target.name == "tinyint" ? "INT1" : "INT2") +
                                " column. Use a larger integer column.");
    }
    case Kind::Bit: {
        // TRUE and FALSE match in any case; otherwise the text must be an integer, and empty text
        // stores 0.
        if (equalsIgnoreCase(s, "TRUE") || equalsIgnoreCase(s, "FALSE"))
            return std::int64_t{equalsIgnoreCase(s, "TRUE") ? 1 : 0};
        const std::optional<Int128> n = integerText(s);
        if (!n)
            throw failed();
        return std::int64_t{*n != 0 ? 1 : 0};
    }
    case Kind::Float:
    case Kind::Real: {
        // The syntax check keeps strtod from accepting forms SQL Server refuses, such as
        // hexadecimal, "inf" or "nan"; empty text stores 0.
        if (!s.empty() && !isFloatText(s))
            throw SqlError(8114,
                           "Error converting data type " + source + " to " + target.name + ".");
        const double d = s.empty() ? 0.0 : std::strtod(std::string(s).c_str(), nullptr);
        // A value beyond double range, such as "1e400", comes back from strtod as infinite and is
        // refused here.
        if (!std::isfinite(d))
            throw SqlError(8114,
                           "Error converting data type " + source + " to " + target.name + ".");
        return target.kind == Kind::Real ? roundedToReal(d, target) : Value{d};
    }
    case Kind::Decimal: {
        // Digits, a point and a sign: no exponent, as for every exact number.
        const std::optional<ExactDecimal> exact =
            s.find_first_of("eE") == std::string_view::npos ? ExactDecimal::parse(s) : std::nullopt;
        if (!exact)
            throw SqlError(8114, "Error converting data type " + source + " to numeric.");
        return toDecimalColumn(*exact, target, source).toString();
    }
    case Kind::Money: {
        const bool small = target.name == "smallmoney";
        const std::optional<ExactDecimal> exact =
            s.empty() ? std::optional<ExactDecimal>(ExactDecimal{}) : moneyText(s);
        if (!exact)
            throw small ? SqlError(293, "Cannot convert char value to smallmoney. The char "
                                        "value has incorrect syntax.")
                        : SqlError(235, "Cannot convert a char value to money. The char value "
                                        "has incorrect syntax.");
        const std::optional<ExactDecimal> amount = toMoney(*exact, target);
        if (!amount)
            throw small ? SqlError(294, "The conversion from char data type to smallmoney "
                                        "data type resulted in a smallmoney overflow error.")
                        : SqlError(236, "The conversion from char data type to money resulted "
                                        "in a money overflow error.");
        return amount->toString();
    }
    case Kind::Other:
        break;
    }
    return text;
}

} // namespace

Value storeInColumn(const Value& value, const std::string& declared, StoredFrom from) {
    const Target target = targetOf(declared);
    if (target.kind == Kind::Other || std::holds_alternative<std::monostate>(value) ||
        std::holds_alternative<Blob>(value))
        return value;
    // A string that came from a number and parses as an exact decimal takes the numeric path; any
    // other string from a number is converted as text under Unknown, so its messages say varchar.
    if (const auto* text = std::get_if<std::string>(&value))
        if (from != StoredFrom::Number || !ExactDecimal::parse(*text))
            return textInColumn(*text, from == StoredFrom::Number ? StoredFrom::Unknown : from,
                                target);
    return numberInColumn(value, target);
}

// True for every declared type that targetOf resolves to a numeric kind.
bool convertsOnStore(const std::string& declared) {
    return targetOf(declared).kind != Kind::Other;
}

// Converts through a declared "real" column of unknown origin: a double rounded to single
// precision, with text parsed and checked as for a real column.
Value toReal(const Value& value) {
    return storeInColumn(value, "real", StoredFrom::Unknown);
}

} // namespace standin
