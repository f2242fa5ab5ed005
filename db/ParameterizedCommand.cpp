#include "ParameterizedCommand.h"

#include "Connection.h"
#include "Odbc.h"

#include <algorithm>
#include <variant>

namespace kuz {
namespace {

// A bound parameter's buffer and length, which must outlive the execution.
struct Bound {
    std::int64_t integer = 0;
    double real = 0;
    QByteArray digits;
    std::u16string text;
    SQL_TIMESTAMP_STRUCT timestamp{};
    SQLLEN indicator = 0;
};

void bind(const OdbcHandle& stmt, SQLUSMALLINT number, const Parameter& p, Bound& b) {
    const bool null = std::holds_alternative<std::monostate>(p.value);
    SQLSMALLINT cType = SQL_C_WCHAR, sqlType = SQL_WVARCHAR, digits = 0;
    SQLULEN size = 1;
    SQLPOINTER buffer = nullptr;
    SQLLEN bufferLength = 0;
    switch (p.kind) {
    case FieldKind::Integer:
        cType = SQL_C_SBIGINT;
        sqlType = SQL_BIGINT;
        size = 19;
        if (!null)
            b.integer = std::get<std::int64_t>(p.value);
        buffer = &b.integer;
        break;
    case FieldKind::Real:
        cType = SQL_C_DOUBLE;
        sqlType = SQL_DOUBLE;
        size = 15;
        if (!null)
            b.real = std::get<double>(p.value);
        buffer = &b.real;
        break;
    case FieldKind::Decimal: {
        // As its digits, so that none is lost on the way.
        cType = SQL_C_CHAR;
        sqlType = SQL_DECIMAL;
        size = 38;
        if (!null) {
            const Decimal d = std::get<Decimal>(p.value);
            b.digits = d.toString().toLatin1();
            digits = static_cast<SQLSMALLINT>(d.scale);
        }
        buffer = b.digits.data();
        bufferLength = b.digits.size();
        b.indicator = b.digits.size();
        break;
    }
    case FieldKind::DateTime: {
        cType = SQL_C_TYPE_TIMESTAMP;
        sqlType = SQL_TYPE_TIMESTAMP;
        digits = static_cast<SQLSMALLINT>(std::clamp(p.scale, 0, 7));
        size = digits > 0 ? 20 + static_cast<SQLULEN>(digits) : 19;
        if (!null) {
            const DateTime when = std::get<DateTime>(p.value).rounded(digits);
            const QDate d = when.date();
            const std::int64_t ofDay = when.ticksOfDay();
            const std::int64_t seconds = ofDay / DateTime::ticksPerSecond;
            b.timestamp = {static_cast<SQLSMALLINT>(d.year()),
                           static_cast<SQLUSMALLINT>(d.month()),
                           static_cast<SQLUSMALLINT>(d.day()),
                           static_cast<SQLUSMALLINT>(seconds / 3600),
                           static_cast<SQLUSMALLINT>(seconds / 60 % 60),
                           static_cast<SQLUSMALLINT>(seconds % 60),
                           static_cast<SQLUINTEGER>(ofDay % DateTime::ticksPerSecond * 100)};
        }
        buffer = &b.timestamp;
        bufferLength = sizeof b.timestamp;
        break;
    }
    case FieldKind::Text:
        if (!null)
            b.text = std::get<QString>(p.value).toStdU16String();
        size = std::max<SQLULEN>(b.text.size(), 1);
        buffer = b.text.data();
        bufferLength = static_cast<SQLLEN>(b.text.size() * sizeof(char16_t));
        b.indicator = bufferLength;
        break;
    }
    if (null)
        b.indicator = SQL_NULL_DATA;
    check(SQLBindParameter(stmt.get(), number, SQL_PARAM_INPUT, cType, sqlType, size, digits,
                           buffer, bufferLength, &b.indicator),
          stmt, "A parameter could not be bound");
}

} // namespace

std::int64_t executeWithParameters(Connection& connection, const QString& sql,
                                   const std::vector<Parameter>& parameters) {
    connection.open();
    OdbcHandle stmt(SQL_HANDLE_STMT, static_cast<SQLHANDLE>(connection.nativeHandle()));
    std::vector<Bound> bound(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i)
        bind(stmt, static_cast<SQLUSMALLINT>(i + 1), parameters[i], bound[i]);
    SQLRETURN rc = SQLExecDirectW(stmt.get(), wide(sql), SQL_NTS);
    std::int64_t changed = -1;
    // Every result is looked at, so that an error of a later statement is not lost.
    while (rc != SQL_NO_DATA) {
        check(rc, stmt, "The statement failed");
        // A statement that reports no count (or cannot) adds nothing to the rows changed.
        SQLLEN count = -1;
        if (SQL_SUCCEEDED(SQLRowCount(stmt.get(), &count)) && count >= 0)
            changed = std::max<std::int64_t>(changed, 0) + count;
        rc = SQLMoreResults(stmt.get());
    }
    return changed;
}

} // namespace kuz
