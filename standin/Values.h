#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace standin {

// Decimal(38) values need 128 bits; GCC's extension type holds them.
__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

// The SQL Server types the stand-in reports in its column metadata.
enum class SqlType {
    Int,
    BigInt,
    Bit,
    TinyInt,
    SmallInt,
    Float,
    Decimal,
    Money,
    NVarChar,
    VarChar, // in the collation's code page, 1254
    DateTime,
    Date,
    Time,           // scale: digits of the fraction of a second, 0 to 7
    DateTime2,      // scale as Time
    DateTimeOffset, // scale as Time
    Guid,
    Xml,
    Variant,
    VarBinary
};

struct ColumnType {
    SqlType type = SqlType::Int;
    int precision = 0; // Decimal; Float: realPrecision for a real, anything else a float
    int scale = 0;     // Decimal
    int maxLength = 0; // NVarChar: characters; VarBinary: bytes; -1 stands for MAX
};

// The bits of a real's mantissa: FLOAT(1) to FLOAT(24) is a real, 4 bytes on the wire.
inline constexpr int realPrecision = 24;

inline bool isReal(const ColumnType& type) {
    return type.type == SqlType::Float && type.precision == realPrecision;
}

struct Blob {
    std::string bytes;
    bool operator==(const Blob&) const = default;
};

// A value as SQLite holds it: NULL, integer, real, UTF-8 text or bytes.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

struct Column {
    std::string name;
    ColumnType type;
};

// Reads a declared type such as "decimal(28,9)", "nvarchar(40)" or "datetime"; false when the
// text names no type the stand-in knows.
bool parseDeclaredType(const std::string& declared, ColumnType& type);

// A decimal value as its scaled integer: the digits the value has, rounded half away from zero
// at the scale. False when the value is not a number.
bool toScaledDecimal(const Value& value, int scale, Int128& scaled);

// Days since 1900-01-01 and three-hundredths of a second since midnight, as a DATETIME holds
// them. False when the text is no date.
bool parseDateTime(const std::string& text, std::int32_t& days, std::uint32_t& ticks);
// A DATE, TIME, DATETIME2 or DATETIMEOFFSET read exactly from "YYYY-MM-DD", "HH:MM:SS[.f...]",
// "YYYY-MM-DD HH:MM:SS[.fffffff]" or that followed by " +hh:mm": days since 0001-01-01, time of
// day in 100 ns units and the offset in minutes. The date is local time: callers convert.
struct DateTime2Parts {
    std::int32_t days = 0;
    std::int64_t ticks = 0;
    int offsetMinutes = 0;
};
bool parseDateTime2(const std::string& text, SqlType type, DateTime2Parts& parts);

// Whether a value is the text of a date or time of the type (DATETIME, DATE, TIME, DATETIME2,
// DATETIMEOFFSET): SQL Server's error 241 when it is not.
void requireDateText(const Value& value, SqlType type);

// The name SQL Server's conversion errors give a numeric column's declared type ("int",
// "numeric", "money", "float"...); empty for a type whose values are not numbers.
std::string numericTypeName(const std::string& declared);

// The text "YYYY-MM-DD HH:MM:SS.mmm" of a DATETIME's days and ticks.
std::string formatDateTime(std::int32_t days, std::uint32_t ticks);

} // namespace standin
