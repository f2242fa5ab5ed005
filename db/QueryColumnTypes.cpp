/*
 * Maps the server's ODBC column types onto the field kinds Query stores, and decides how each
 * value is asked of the driver. kindOf classifies a type, and accepts checks a declared field
 * against it. cTypeOf picks the C type to fetch, and blockWidth builds on cTypeOf to size a fixed
 * buffer for block fetches, or returns 0 when the column must be read piece by piece. The
 * remaining functions turn fetched timestamps and number texts into stored values, or give names
 * for messages.
 */
#include "QueryColumnTypes.h"

#include "DbError.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kuz::columntypes {

namespace {

// The longest text a column may declare to be fetched in blocks (nvarchar(4000)).
constexpr std::size_t longestBlockText = 4000;

} // namespace

// Any type not listed here falls to Text, including binary, GUID and SQL Server's own types
// (variant, xml, time, datetimeoffset).
FieldKind kindOf(SQLSMALLINT type) {
    switch (type) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_BIT:
        return FieldKind::Integer;
    case SQL_DOUBLE:
    case SQL_FLOAT:
    case SQL_REAL:
        return FieldKind::Real;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return FieldKind::Decimal;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_DATETIME:
        return FieldKind::DateTime;
    default:
        return FieldKind::Text;
    }
}

bool isTextType(SQLSMALLINT type) {
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
    }
}

// Integer is narrower than kindOf: SQL_BIGINT and SQL_BIT are Integer by kind but are refused
// here, so a declared Integer field takes only columns of up to 32 bits.
bool accepts(FieldKind declared, SQLSMALLINT type) {
    switch (declared) {
    case FieldKind::Real:
    case FieldKind::Decimal:
        return kindOf(type) == FieldKind::Real || kindOf(type) == FieldKind::Decimal;
    case FieldKind::Integer:
        return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT;
    case FieldKind::DateTime:
        return kindOf(type) == FieldKind::DateTime;
    case FieldKind::Text:
        return isTextType(type);
    }
    // Reached only for a value outside the enumeration.
    return false;
}

QString kindName(FieldKind kind) {
    switch (kind) {
    case FieldKind::Integer:
        return QStringLiteral("Integer");
    case FieldKind::Real:
        return QStringLiteral("Float");
    case FieldKind::Decimal:
        return QStringLiteral("BCD");
    case FieldKind::DateTime:
        return QStringLiteral("DateTime");
    case FieldKind::Text:
        return QStringLiteral("WideString");
    }
    return {};
}

// Text types and every type that kindOf classifies get the kind's name, so SQL_INTEGER gives
// "Integer" and SQL_DOUBLE gives "Float". Other unlisted types give "Variant".
QString typeName(SQLSMALLINT type) {
    switch (type) {
    case SQL_BIGINT:
        return QStringLiteral("Largeint");
    case SQL_BIT:
        return QStringLiteral("Boolean");
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QStringLiteral("Bytes");
    case SQL_GUID:
        return QStringLiteral("Guid");
    default:
        return isTextType(type) || kindOf(type) != FieldKind::Text ? kindName(kindOf(type))
                                                                   : QStringLiteral("Variant");
    }
}

bool isBinaryType(SQLSMALLINT type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// Mixed numeric bindings cross over here. A Real field over a decimal column fetches text, which
// parseDouble turns into the nearest double. A Decimal field over a real column fetches a double,
// which realAsDecimalText can render at the field's scale.
SQLSMALLINT cTypeOf(FieldKind kind, SQLSMALLINT sqlType) {
    switch (kind) {
    case FieldKind::Integer:
        return SQL_C_SBIGINT;
    case FieldKind::Real:
        return kindOf(sqlType) == FieldKind::Decimal ? SQL_C_CHAR : SQL_C_DOUBLE;
    case FieldKind::Decimal:
        return kindOf(sqlType) == FieldKind::Real ? SQL_C_DOUBLE : SQL_C_CHAR;
    case FieldKind::DateTime:
        return SQL_C_TYPE_TIMESTAMP;
    case FieldKind::Text:
        return SQL_C_WCHAR;
    }
    return SQL_C_CHAR;
}

std::size_t blockWidth(FieldKind kind, SQLSMALLINT sqlType, std::size_t size) {
    switch (cTypeOf(kind, sqlType)) {
    case SQL_C_SBIGINT:
        return sizeof(std::int64_t);
    case SQL_C_DOUBLE:
        return sizeof(double);
    case SQL_C_TYPE_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_CHAR:
        return decimalTextBytes;
    default:
        break;
    }
    // Only bounded text has a fixed width; a long text or a zero size (an unbounded max column)
    // needs piecewise reads.
    const bool plainText = sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_WCHAR ||
                           sqlType == SQL_WVARCHAR;
    if (!plainText || size == 0 || size > longestBlockText)
        return 0;
    // One extra UTF-16 unit holds the driver's terminating zero, so nvarchar(50) gives 51 × 2 =
    // 102 bytes.
    return (size + 1) * sizeof(char16_t);
}

// ODBC gives the fraction in nanoseconds, and dividing by 100 yields 100 ns ticks. For example,
// 997000000 becomes 9970000 ticks, which are then rounded to the clamped 0..7 digits of the
// column's scale.
DateTime dateTimeOf(const SQL_TIMESTAMP_STRUCT& t, int scale) {
    return DateTime::fromParts(QDate(t.year, t.month, t.day), t.hour, t.minute, t.second,
                               static_cast<std::int64_t>(t.fraction / 100))
        .rounded(std::clamp(scale, 0, 7));
}

void realAsDecimalText(double v, int scale, char (&text)[decimalTextBytes]) {
    // The last byte is kept free for the terminating zero. The value is written in fixed notation
    // with scale digits, so 2.5 at scale 2 gives "2.50".
    const auto written =
        std::to_chars(text, text + sizeof text - 1, v, std::chars_format::fixed, scale);
    *written.ptr = '\0';
}

QString serverTypeName(SQLSMALLINT type) {
    switch (type) {
    case sqlVariant:
        return QStringLiteral("sql_variant");
    case sqlXml:
        return QStringLiteral("xml");
    case sqlTime2:
        return QStringLiteral("time");
    case sqlDateTimeOffset:
        return QStringLiteral("datetimeoffset");
    case SQL_WLONGVARCHAR:
        return QStringLiteral("ntext");
    case SQL_LONGVARCHAR:
        return QStringLiteral("text");
    case SQL_WVARCHAR:
        return QStringLiteral("nvarchar");
    case SQL_VARCHAR:
        return QStringLiteral("varchar");
    case SQL_WCHAR:
        return QStringLiteral("nchar");
    case SQL_CHAR:
        return QStringLiteral("char");
    case SQL_GUID:
        return QStringLiteral("uniqueidentifier");
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QStringLiteral("varbinary");
    default:
        return QStringLiteral("type %1").arg(type);
    }
}

double parseDouble(const char* text) {
    double v = 0;
    // Leading spaces and a plus sign are skipped because from_chars accepts neither. Any text
    // after the number fails, so " +1.5" gives 1.5 while "1.5x" throws.
    while (*text == ' ')
        ++text;
    if (*text == '+')
        ++text;
    // from_chars: the nearest double, whatever the process's locale says about commas.
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), v);
    if (error != std::errc() || *end != '\0')
        throw DbError(std::string("'") + text + "' is not a valid floating point value");
    return v;
}

} // namespace kuz::columntypes
