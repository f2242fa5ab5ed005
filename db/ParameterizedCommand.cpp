#include "ParameterizedCommand.h"

#include "Connection.h"
#include "DbError.h"
#include "Odbc.h"
#include "QueryColumnTypes.h"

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
    QByteArray bytes;
    SQL_TIMESTAMP_STRUCT timestamp{};
    SQLLEN indicator = 0;
};

// FreeTDS declares a text bound as SQL_WVARCHAR as nvarchar(4000), and a binary bound as
// SQL_VARBINARY as varbinary(8000), whatever their length, and the server then cuts a longer
// value to that without a word. Bound as the long types, they are declared without a limit
// and sent whole.
constexpr std::size_t longestShortText = 4000, longestShortBinary = 8000;

bool isLongType(short type) {
    return type == SQL_WLONGVARCHAR || type == SQL_LONGVARCHAR || type == SQL_LONGVARBINARY ||
           type == columntypes::sqlXml;
}

// A binary value as the grid shows it, "0x" and two hexadecimal digits a byte.
QByteArray bytesOfText(const QString& text) {
    const QString digits = text.trimmed();
    const bool hex =
        digits.size() % 2 == 0 && digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive);
    const QByteArray bytes = QByteArray::fromHex(digits.mid(2).toLatin1());
    if (!hex || bytes.size() * 2 != digits.size() - 2)
        throw DbError(QStringLiteral("'%1' is not a valid binary value: write 0x followed by "
                                     "two hexadecimal digits a byte")
                          .arg(text.left(40))
                          .toStdString());
    return bytes;
}

// A text, or the bytes of a binary column, as the column's own kind of value: a value longer
// than the short types hold, or one for a column without limit, as the long type.
void bindText(const Parameter& p, bool null, Bound& b, SQLSMALLINT& cType, SQLSMALLINT& sqlType,
              SQLULEN& size) {
    const bool longColumn = isLongType(p.columnType);
    if (columntypes::isBinaryType(p.columnType)) {
        if (!null)
            b.bytes = bytesOfText(std::get<QString>(p.value));
        const auto length = static_cast<std::size_t>(b.bytes.size());
        cType = SQL_C_BINARY;
        sqlType = longColumn || length > longestShortBinary ? SQL_LONGVARBINARY : SQL_VARBINARY;
        size = std::max<SQLULEN>(length, 1);
        b.indicator = b.bytes.size();
        return;
    }
    if (!null)
        b.text = std::get<QString>(p.value).toStdU16String();
    cType = SQL_C_WCHAR;
    sqlType = longColumn || b.text.size() > longestShortText ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
    size = std::max<SQLULEN>(b.text.size(), 1);
    b.indicator = static_cast<SQLLEN>(b.text.size() * sizeof(char16_t));
}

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
        bindText(p, null, b, cType, sqlType, size);
        buffer = cType == SQL_C_BINARY ? static_cast<SQLPOINTER>(b.bytes.data()) : b.text.data();
        bufferLength = b.indicator;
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
    connection.readUnreadResult();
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
