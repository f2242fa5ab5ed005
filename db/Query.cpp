#include "Query.h"

#include "Connection.h"
#include "Odbc.h"
#include "TextPieces.h"

#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <optional>

namespace kuz {

namespace {

// The bytes that a result's columns hold.
template <class Columns> size_t storedBytes(const Columns& columns) {
    size_t bytes = 0;
    for (const auto& c : columns)
        bytes += c.nulls.capacity() / 8 + c.integers.capacity() * sizeof(std::int64_t) +
                 c.reals.capacity() * sizeof(double) + c.decimals.capacity() * sizeof(Int128) +
                 c.textData.capacity() * sizeof(char16_t) +
                 c.textEnds.capacity() * sizeof(std::size_t);
    return bytes;
}

// Hands the free pages of malloc's heap back to the system after a large result was fetched or
// dropped. The columns grow by doubling, and each growth frees the block it grew from; glibc
// keeps a freed block below its mmap threshold in its heap, still resident, and raises that
// threshold whenever a larger block is freed (a TLS handshake does so at connect), so that after
// a fetch of a million rows about a third of what the process held was such free blocks.
// The call walks malloc's free lists, so small results do not make it.
void releaseFreePages(size_t bytes) {
    if (bytes >= 16u << 20)
        malloc_trim(0);
}

} // namespace

Query::Query(Connection& connection, QString name)
    : connection_(connection), name_(std::move(name)) {}

void Query::fail(const QString& message) const {
    throw DbError((name_ + QStringLiteral(": ") + message).toStdString());
}

void Query::setSql(const QString& text) {
    close();
    sql_ = text;
}

QString batchText(const QString& sql) {
    if (sql.isEmpty())
        return {};
    QStringList lines = sql.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // A text ending in a line break has no empty line after it.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void Query::close() {
    if (open_ && beforeClose_)
        beforeClose_();
    const bool wasOpen = open_;
    open_ = false;
    const size_t bytes = storedBytes(columns_);
    columns_.clear();
    releaseFreePages(bytes);
    rows_ = 0;
    order_.clear();
    current_ = 0;
    if (wasOpen)
        emit notifier_.changed();
}

void Query::execute() {
    run(false);
}

void Query::execute(RowReceiver& firstResult) {
    run(false, &firstResult);
}

void Query::cancel() {
    std::lock_guard lock(runningMutex_);
    if (running_)
        SQLCancel(static_cast<SQLHANDLE>(running_)); // a failed cancel leaves the statement be
}

void Query::open() {
    run(true);
}

void Query::setFields(std::vector<FieldDef> fields) {
    close();
    declared_ = std::move(fields);
}

namespace {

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

// Whether a column of the server's type may fill a declared field of the kind.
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

// SQL Server's own types as its ODBC drivers name them, beyond the ODBC standard's.
constexpr SQLSMALLINT sqlVariant = -150;
constexpr SQLSMALLINT sqlXml = -152;
constexpr SQLSMALLINT sqlTime2 = -154;
constexpr SQLSMALLINT sqlDateTimeOffset = -155;

bool isBinaryType(SQLSMALLINT type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// Fetches the result's next row, or block of rows; false at its end.
bool fetchNext(const OdbcHandle& stmt) {
    const SQLRETURN rc = SQLFetch(stmt.get());
    if (rc == SQL_NO_DATA)
        return false;
    check(rc, stmt, "The rows could not be fetched");
    return true;
}

// How a value of the kind is asked of the driver: a decimal as its text (so that its exact
// value, or the double nearest to it, is what is kept), a real as a double.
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

// A decimal's text, of at most 38 digits with its sign and point.
constexpr std::size_t decimalTextBytes = 64;
// The longest text a column may declare to be fetched in blocks (nvarchar(4000)).
constexpr std::size_t longestBlockText = 4000;

// The bytes of a buffer that holds any value of the column, or 0 when there is none: a long,
// unbounded, binary or variant column is read piece by piece.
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
    const bool plainText = sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_WCHAR ||
                           sqlType == SQL_WVARCHAR;
    if (!plainText || size == 0 || size > longestBlockText)
        return 0;
    return (size + 1) * sizeof(char16_t);
}

// The server's date and time as they stand, to the digits of the column's type: kept on a
// clock without time zone, so no local-time rule (a summer-time gap) can move them. A datetime
// (1/300 s) is kept to its three digits, as the server shows it.
DateTime dateTimeOf(const SQL_TIMESTAMP_STRUCT& t, int scale) {
    return DateTime::fromParts(QDate(t.year, t.month, t.day), t.hour, t.minute, t.second,
                               static_cast<std::int64_t>(t.fraction / 100))
        .rounded(std::clamp(scale, 0, 7));
}

// A real's value as a decimal's text at the scale.
void realAsDecimalText(double v, int scale, char (&text)[decimalTextBytes]) {
    const auto written =
        std::to_chars(text, text + sizeof text - 1, v, std::chars_format::fixed, scale);
    *written.ptr = '\0';
}

// The server's name of a column's type, for messages.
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

} // namespace

void Query::run(bool wantRows, RowReceiver* receiver) {
    close();
    const QString text = commandText();
    if (text.isEmpty())
        fail(QStringLiteral("Missing SQL property"));
    // The driver would end the text at a zero character and run only what comes before it.
    if (const qsizetype zero = text.indexOf(QChar(0)); zero >= 0)
        fail(QStringLiteral("The text holds a zero character on line %1: nothing of it was sent")
                 .arg(QStringView(text).left(zero).count(u'\n') + 1));
    connection_.open();
    OdbcHandle stmt(SQL_HANDLE_STMT, static_cast<SQLHANDLE>(connection_.nativeHandle()));
    if (timeoutSeconds_ > 0)
        check(SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds_)),
                             0),
              stmt, "The statement's time-out could not be set");
    // While it runs, cancel() from another thread reaches this statement.
    struct Running {
        Query& query;
        Running(Query& q, SQLHANDLE handle) : query(q) {
            std::lock_guard lock(query.runningMutex_);
            query.running_ = handle;
        }
        ~Running() {
            std::lock_guard lock(query.runningMutex_);
            query.running_ = nullptr;
        }
    } running(*this, stmt.get());
    const bool found = executeBatch(stmt, text, wantRows, receiver);
    if (!wantRows)
        return;
    if (!found)
        fail(QStringLiteral("CommandText does not return a result set"));
    BoundColumns bound = bindFields(describeResult(stmt));
    const qsizetype rows = fetchRows(stmt, bound);
    // Later results are not read. The rows are all here: a failure to drop the rest is of no
    // consequence, as the statement handle is freed next.
    SQLFreeStmt(stmt.get(), SQL_CLOSE);
    columns_ = std::move(bound.columns);
    releaseFreePages(storedBytes(columns_));
    rows_ = rows;
    order_.clear();
    current_ = 0;
    open_ = true;
    emit notifier_.changed();
}

bool Query::executeBatch(const OdbcHandle& stmt, const QString& text, bool wantRows,
                         RowReceiver* receiver) {
    SQLRETURN rc = SQLExecDirectW(stmt.get(), wide(text), static_cast<SQLINTEGER>(text.size()));
    rowsAffected_ = -1;
    // Every result is looked at, so that an error of a later statement is not lost.
    while (rc != SQL_NO_DATA) {
        check(rc, stmt, "The statement failed");
        SQLSMALLINT count = 0;
        check(SQLNumResultCols(stmt.get(), &count), stmt, "The statement failed");
        if (wantRows && count > 0)
            return true;
        if (receiver && count > 0) {
            streamRows(stmt, *receiver);
            receiver = nullptr; // only the first result's
        }
        // A statement that reports no count (or cannot) adds nothing to the rows affected.
        SQLLEN changed = -1;
        if (count == 0 && SQL_SUCCEEDED(SQLRowCount(stmt.get(), &changed)) && changed >= 0)
            rowsAffected_ = std::max<std::int64_t>(rowsAffected_, 0) + changed;
        rc = SQLMoreResults(stmt.get());
    }
    return false;
}

std::vector<Query::Column> Query::describeResult(const OdbcHandle& stmt) const {
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(stmt.get(), &count), stmt, "The result could not be described");
    std::vector<Column> described(static_cast<size_t>(count));
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeColW(stmt.get(), static_cast<SQLUSMALLINT>(i + 1), name, 256, &nameLength,
                              &type, &size, &scale, &nullable),
              stmt, "The result could not be described");
        Column& c = described[static_cast<size_t>(i)];
        c.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(name));
        c.scale = scale;
        c.sqlType = type;
        c.size = size;
        c.kind = kindOf(type);
    }
    return described;
}

Query::BoundColumns Query::bindFields(std::vector<Column> described) const {
    BoundColumns bound;
    if (declared_.empty()) {
        for (size_t i = 0; i < described.size(); ++i)
            bound.sources.push_back(static_cast<unsigned short>(i + 1));
        bound.columns = std::move(described);
        return bound;
    }
    for (const FieldDef& field : declared_) {
        const auto match = std::find_if(described.begin(), described.end(), [&](auto& c) {
            return c.name.compare(field.name, Qt::CaseInsensitive) == 0;
        });
        if (match == described.end())
            fail(QStringLiteral("Field '%1' not found").arg(field.name));
        if (!accepts(field.kind, match->sqlType))
            fail(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                     .arg(field.name, kindName(field.kind), typeName(match->sqlType)));
        for (const Column& earlier : bound.columns)
            if (earlier.name.compare(field.name, Qt::CaseInsensitive) == 0)
                fail(QStringLiteral("Duplicate field name '%1'").arg(field.name));
        Column c;
        c.name = field.name;
        c.kind = field.kind;
        c.scale = field.kind == FieldKind::Decimal ? field.scale : match->scale;
        c.sqlType = match->sqlType;
        bound.columns.push_back(std::move(c));
        bound.sources.push_back(static_cast<unsigned short>(match - described.begin() + 1));
    }
    return bound;
}

qsizetype Query::fetchRows(const OdbcHandle& stmt, BoundColumns& bound) const {
    // ODBC drivers give a row's columns in ascending order only.
    std::vector<size_t> order(bound.columns.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return bound.sources[a] < bound.sources[b]; });

    qsizetype rows = 0;
    while (fetchNext(stmt)) {
        for (const size_t k : order)
            fetchValue(stmt, bound.sources[k], bound.columns[k]);
        ++rows;
    }
    return rows;
}

void Query::streamRows(const OdbcHandle& stmt, RowReceiver& receiver) const {
    std::vector<Column> columns = describeResult(stmt);
    QStringList names;
    for (const Column& c : columns)
        names << c.name;
    receiver.columns(names);
    if (std::all_of(columns.begin(), columns.end(),
                    [](const Column& c) { return blockWidth(c.kind, c.sqlType, c.size) > 0; })) {
        streamBlocks(stmt, columns, receiver);
        return;
    }
    std::vector<FieldValue> values(columns.size());
    while (fetchNext(stmt)) {
        // Each row is read into emptied columns, so its values are the columns' first.
        for (size_t k = 0; k < columns.size(); ++k) {
            Column& c = columns[k];
            c.nulls.clear();
            c.integers.clear();
            c.reals.clear();
            c.decimals.clear();
            c.textData.clear();
            c.textEnds.clear();
            fetchValue(stmt, static_cast<unsigned short>(k + 1), c);
            values[k] = storedValue(c, 0);
        }
        receiver.row(values);
    }
}

void Query::streamBlocks(const OdbcHandle& stmt, const std::vector<Column>& columns,
                         RowReceiver& receiver) const {
    // Arrays of rows bound column by column, as a careful bare loop reads: one call of the
    // driver per block instead of one per value. Every value is kept exactly as one read alone
    // would be (see fetchValue).
    constexpr SQLULEN blockRows = 256;
    struct Bound {
        std::vector<char> data;
        std::vector<SQLLEN> indicators = std::vector<SQLLEN>(blockRows);
        std::size_t width = 0;
    };
    std::vector<Bound> bound(columns.size());
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> statuses(blockRows);
    // The statement goes on to the batch's later results: nothing of this may stay bound.
    struct Unbind {
        SQLHSTMT stmt;
        ~Unbind() {
            SQLFreeStmt(stmt, SQL_UNBIND);
            SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
            SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
            SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        }
    } unbind{stmt.get()};
    check(SQLSetStmtAttr(stmt.get(), SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0), stmt,
          "The rows could not be fetched");
    check(SQLSetStmtAttr(stmt.get(), SQL_ATTR_ROW_ARRAY_SIZE,
                         reinterpret_cast<SQLPOINTER>(blockRows), 0),
          stmt, "The rows could not be fetched");
    check(SQLSetStmtAttr(stmt.get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), stmt,
          "The rows could not be fetched");
    check(SQLSetStmtAttr(stmt.get(), SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0), stmt,
          "The rows could not be fetched");
    for (size_t k = 0; k < columns.size(); ++k) {
        const Column& c = columns[k];
        Bound& b = bound[k];
        b.width = blockWidth(c.kind, c.sqlType, c.size);
        b.data.resize(b.width * blockRows);
        check(SQLBindCol(stmt.get(), static_cast<SQLUSMALLINT>(k + 1), cTypeOf(c.kind, c.sqlType),
                         b.data.data(), static_cast<SQLLEN>(b.width), b.indicators.data()),
              stmt, "The rows could not be fetched");
    }

    std::vector<FieldValue> values(columns.size());
    while (fetchNext(stmt)) {
        for (SQLULEN r = 0; r < fetched; ++r) {
            if (statuses[r] == SQL_ROW_ERROR)
                check(SQL_ERROR, stmt, "The rows could not be fetched");
            for (size_t k = 0; k < columns.size(); ++k) {
                const Column& c = columns[k];
                const char* data = bound[k].data.data() + r * bound[k].width;
                const SQLLEN indicator = bound[k].indicators[r];
                if (indicator == SQL_NULL_DATA) {
                    values[k] = std::monostate{};
                    continue;
                }
                switch (c.kind) {
                case FieldKind::Integer: {
                    std::int64_t v = 0;
                    std::memcpy(&v, data, sizeof v);
                    values[k] = v;
                    break;
                }
                case FieldKind::Real: {
                    double v = 0;
                    if (cTypeOf(c.kind, c.sqlType) == SQL_C_CHAR)
                        v = parseDouble(data);
                    else
                        std::memcpy(&v, data, sizeof v);
                    values[k] = v;
                    break;
                }
                case FieldKind::Decimal: {
                    char text[decimalTextBytes] = {};
                    if (cTypeOf(c.kind, c.sqlType) == SQL_C_DOUBLE) {
                        double real = 0;
                        std::memcpy(&real, data, sizeof real);
                        realAsDecimalText(real, c.scale, text);
                    } else {
                        std::memcpy(text, data, sizeof text - 1);
                    }
                    Int128 v = 0;
                    if (!parseScaled(text, c.scale, v))
                        fail(QStringLiteral("The value of field '%1' is not a number").arg(c.name));
                    values[k] = Decimal{v, c.scale};
                    break;
                }
                case FieldKind::DateTime: {
                    SQL_TIMESTAMP_STRUCT t{};
                    std::memcpy(&t, data, sizeof t);
                    values[k] = dateTimeOf(t, c.scale);
                    break;
                }
                case FieldKind::Text: {
                    // A value as long as the buffer or longer would have been cut: the column's
                    // declared size rules it out, and it is never kept cut.
                    if (indicator == SQL_NO_TOTAL ||
                        static_cast<std::size_t>(indicator) >= bound[k].width)
                        fail(QStringLiteral("The value of field '%1' (%2) is longer than its "
                                            "column's declared size")
                                 .arg(c.name, serverTypeName(c.sqlType)));
                    values[k] = QString::fromUtf16(reinterpret_cast<const char16_t*>(data),
                                                   indicator / sizeof(char16_t));
                    break;
                }
                }
            }
            receiver.row(values);
        }
    }
}

FieldValue Query::storedValue(const Column& c, size_t slot) {
    if (c.nulls[slot])
        return std::monostate{};
    switch (c.kind) {
    case FieldKind::Integer:
        return c.integers[slot];
    case FieldKind::Real:
        return c.reals[slot];
    case FieldKind::Decimal:
        return Decimal{c.decimals[slot], c.scale};
    case FieldKind::DateTime:
        return DateTime{c.integers[slot]};
    case FieldKind::Text:
        return c.text(slot).toString();
    }
    return std::monostate{};
}

void Query::fetchValue(const OdbcHandle& stmt, unsigned short n, Column& c) const {
    SQLLEN indicator = 0;
    bool null = false;
    switch (c.kind) {
    case FieldKind::Integer: {
        std::int64_t v = 0;
        check(SQLGetData(stmt.get(), n, SQL_C_SBIGINT, &v, 0, &indicator), stmt, "fetch");
        null = indicator == SQL_NULL_DATA;
        c.integers.push_back(null ? 0 : v);
        break;
    }
    case FieldKind::Real: {
        double v = 0;
        if (kindOf(c.sqlType) == FieldKind::Decimal) {
            // Through the decimal's text, so the double is the one nearest to its exact value.
            char text[decimalTextBytes] = {};
            check(SQLGetData(stmt.get(), n, SQL_C_CHAR, text, sizeof text, &indicator), stmt,
                  "fetch");
            null = indicator == SQL_NULL_DATA;
            if (!null)
                v = parseDouble(text);
        } else {
            check(SQLGetData(stmt.get(), n, SQL_C_DOUBLE, &v, 0, &indicator), stmt, "fetch");
            null = indicator == SQL_NULL_DATA;
        }
        c.reals.push_back(null ? 0 : v);
        break;
    }
    case FieldKind::Decimal: {
        char text[decimalTextBytes] = {};
        if (kindOf(c.sqlType) == FieldKind::Real) {
            double v = 0;
            check(SQLGetData(stmt.get(), n, SQL_C_DOUBLE, &v, 0, &indicator), stmt, "fetch");
            realAsDecimalText(v, c.scale, text);
        } else {
            check(SQLGetData(stmt.get(), n, SQL_C_CHAR, text, sizeof text, &indicator), stmt,
                  "fetch");
        }
        null = indicator == SQL_NULL_DATA;
        Int128 v = 0;
        if (!null && !parseScaled(text, c.scale, v))
            fail(QStringLiteral("The value of field '%1' is not a number").arg(c.name));
        c.decimals.push_back(v);
        break;
    }
    case FieldKind::DateTime: {
        SQL_TIMESTAMP_STRUCT t{};
        check(SQLGetData(stmt.get(), n, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator), stmt,
              "fetch");
        null = indicator == SQL_NULL_DATA;
        c.integers.push_back(null ? 0 : dateTimeOf(t, c.scale).ticks);
        break;
    }
    case FieldKind::Text: {
        const auto get = [&](char16_t* buffer, SQLLEN bytes, SQLLEN* length) {
            const SQLRETURN g = SQLGetData(stmt.get(), n, SQL_C_WCHAR, buffer, bytes, length);
            if (g != SQL_NO_DATA)
                check(g, stmt, "fetch");
            return g;
        };
        const size_t start = c.textData.size();
        PiecesEnd end = PiecesEnd::Value;
        if (c.sqlType == sqlVariant) {
            // The driver gives a sql_variant only whole, as the text of the value it holds (at
            // most 8000 bytes, so 8000 characters), and never in pieces.
            std::vector<char16_t> buffer(8001);
            end = readTextPieces(c.textData, buffer.data(), buffer.size(), get);
        } else {
            char16_t buffer[2048];
            end = readTextPieces(c.textData, buffer, std::size(buffer), get);
        }
        if (end == PiecesEnd::Stalled)
            fail(QStringLiteral("The value of field '%1' (%2) could not be read: the driver "
                                "gives no more of it")
                     .arg(c.name, serverTypeName(c.sqlType)));
        null = end == PiecesEnd::Null;
        // Bytes arrive as hexadecimal digits; they are shown as SQL Server writes them, 0x1F.
        if (!null && isBinaryType(c.sqlType)) {
            for (size_t i = start; i < c.textData.size(); ++i)
                if (c.textData[i] >= u'a' && c.textData[i] <= u'f')
                    c.textData[i] = static_cast<char16_t>(c.textData[i] - u'a' + u'A');
            c.textData.insert(start, u"0x");
        }
        c.textEnds.push_back(c.textData.size());
        break;
    }
    }
    c.nulls.push_back(null);
}

QStringView Query::Column::text(size_t row) const {
    const size_t begin = row == 0 ? 0 : textEnds[row - 1];
    return QStringView(textData.data() + begin, static_cast<qsizetype>(textEnds[row] - begin));
}

bool Query::fieldIsDate(int i) const {
    return columns_[static_cast<size_t>(i)].sqlType == SQL_TYPE_DATE;
}

int Query::fieldIndex(const QString& name) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    fail(QStringLiteral("Field '%1' not found").arg(name));
}

bool Query::isNull(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return true; // no current record: every field reads as empty
    return columns_[static_cast<size_t>(field)].nulls[slot(row)];
}

QString Query::asText(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return {};
    const Column& c = columns_[static_cast<size_t>(field)];
    const size_t r = slot(row);
    if (c.nulls[r])
        return {};
    switch (c.kind) {
    case FieldKind::Integer:
        return QString::number(c.integers[r]);
    case FieldKind::Real:
        return QString::number(c.reals[r], 'g', 17);
    case FieldKind::Decimal:
        return Decimal{c.decimals[r], c.scale}.toString();
    case FieldKind::DateTime:
        return asExactDateTime(field, row).toIsoText();
    case FieldKind::Text:
        return c.text(r).toString();
    }
    return {};
}

QString Query::displayText(int field, qsizetype row) const {
    if (isNull(field, row))
        return {};
    const Column& c = columns_[static_cast<size_t>(field)];
    const size_t r = slot(row);
    switch (c.kind) {
    case FieldKind::Real: {
        // to_chars without a precision: the shortest text that reads back as the same number,
        // of a real (single precision) for a real column.
        char text[64];
        const double v = c.reals[r];
        const auto written = c.sqlType == SQL_REAL
                                 ? std::to_chars(text, text + sizeof text, static_cast<float>(v))
                                 : std::to_chars(text, text + sizeof text, v);
        return QString::fromLatin1(text, written.ptr - text);
    }
    case FieldKind::Decimal: {
        QString text = Decimal{c.decimals[r], c.scale}.toString();
        if (text.contains(u'.')) {
            while (text.endsWith(u'0'))
                text.chop(1);
            if (text.endsWith(u'.'))
                text.chop(1);
        }
        return text;
    }
    case FieldKind::DateTime: {
        const DateTime when{c.integers[r]};
        if (c.sqlType == SQL_TYPE_DATE || when.ticksOfDay() == 0)
            return when.date().toString(QStringLiteral("dd.MM.yyyy"));
        return when.toDisplayText();
    }
    case FieldKind::Integer:
    case FieldKind::Text:
        break;
    }
    return asText(field, row);
}

std::int64_t Query::asInt64(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return 0;
    const Column& c = columns_[static_cast<size_t>(field)];
    const size_t r = slot(row);
    if (c.nulls[r])
        return 0;
    switch (c.kind) {
    case FieldKind::Integer:
        return c.integers[r];
    case FieldKind::Real:
        return static_cast<std::int64_t>(c.reals[r]);
    case FieldKind::Decimal:
        return Decimal{c.decimals[r], c.scale}.truncated();
    case FieldKind::Text: {
        bool ok = false;
        const qlonglong v = c.text(r).trimmed().toLongLong(&ok);
        if (!ok)
            fail(QStringLiteral("'%1' is not a valid integer value").arg(c.text(r)));
        return v;
    }
    case FieldKind::DateTime:
        break;
    }
    fail(QStringLiteral("Field '%1' is not an integer").arg(c.name));
}

int Query::asInt(int field, qsizetype row) const {
    const std::int64_t v = asInt64(field, row);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        fail(QStringLiteral("The value of field '%1' does not fit an integer")
                 .arg(columns_[static_cast<size_t>(field)].name));
    return static_cast<int>(v);
}

double Query::asDouble(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return 0;
    const Column& c = columns_[static_cast<size_t>(field)];
    const size_t r = slot(row);
    if (c.nulls[r])
        return 0;
    switch (c.kind) {
    case FieldKind::Integer:
        return static_cast<double>(c.integers[r]);
    case FieldKind::Real:
        return c.reals[r];
    case FieldKind::Decimal:
        return Decimal{c.decimals[r], c.scale}.toDouble();
    case FieldKind::Text: {
        bool ok = false;
        const double v = c.text(r).trimmed().toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("'%1' is not a valid floating point value").arg(c.text(r)));
        return v;
    }
    case FieldKind::DateTime:
        break;
    }
    fail(QStringLiteral("Field '%1' is not a number").arg(c.name));
}

Decimal Query::asDecimal(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return Decimal{0, columns_[static_cast<size_t>(field)].scale};
    const Column& c = columns_[static_cast<size_t>(field)];
    const size_t r = slot(row);
    if (c.kind == FieldKind::Decimal)
        return c.nulls[r] ? Decimal{0, c.scale} : Decimal{c.decimals[r], c.scale};
    if (c.kind == FieldKind::Integer)
        return Decimal{c.nulls[r] ? 0 : c.integers[r], 0};
    fail(QStringLiteral("Field '%1' is not an exact decimal").arg(c.name));
}

QDateTime Query::asDateTime(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return {};
    const Column& c = columns_[static_cast<size_t>(field)];
    const size_t r = slot(row);
    if (c.kind != FieldKind::DateTime)
        fail(QStringLiteral("Field '%1' is not a date and time").arg(c.name));
    return c.nulls[r] ? QDateTime() : DateTime{c.integers[r]}.toQDateTime();
}

DateTime Query::asExactDateTime(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return {};
    const Column& c = columns_[static_cast<size_t>(field)];
    const size_t r = slot(row);
    if (c.kind != FieldKind::DateTime)
        fail(QStringLiteral("Field '%1' is not a date and time").arg(c.name));
    return c.nulls[r] ? DateTime{} : DateTime{c.integers[r]};
}

FieldValue Query::value(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return std::monostate{};
    return storedValue(columns_[static_cast<size_t>(field)], slot(row));
}

std::vector<FieldValue> Query::rowValues(qsizetype row) const {
    std::vector<FieldValue> values;
    for (int f = 0; f < fieldCount(); ++f)
        values.push_back(value(f, row));
    return values;
}

void Query::keepOrder() {
    if (order_.empty())
        for (qsizetype r = 0; r < rows_; ++r)
            order_.push_back(static_cast<size_t>(r));
}

size_t Query::appendStored(const std::vector<FieldValue>& values) {
    if (values.size() != columns_.size())
        fail(QStringLiteral("A row needs a value for each of its %1 fields").arg(columns_.size()));
    keepOrder();
    const size_t stored = columns_.empty() ? 0 : columns_[0].nulls.size();
    for (size_t i = 0; i < columns_.size(); ++i) {
        Column& c = columns_[i];
        const FieldValue& v = values[i];
        const bool null = std::holds_alternative<std::monostate>(v);
        switch (c.kind) {
        case FieldKind::Integer:
            c.integers.push_back(null ? 0 : std::get<std::int64_t>(v));
            break;
        case FieldKind::Real:
            c.reals.push_back(null ? 0 : std::get<double>(v));
            break;
        case FieldKind::Decimal:
            c.decimals.push_back(null ? 0 : std::get<Decimal>(v).rescaled(c.scale).scaled);
            break;
        case FieldKind::DateTime:
            c.integers.push_back(null ? 0 : std::get<DateTime>(v).ticks);
            break;
        case FieldKind::Text:
            if (!null)
                c.textData.append(std::get<QString>(v).toStdU16String());
            c.textEnds.push_back(c.textData.size());
            break;
        }
        c.nulls.push_back(null);
    }
    return stored;
}

void Query::replaceRow(qsizetype row, const std::vector<FieldValue>& values) {
    if (row < 0 || row >= rows_)
        fail(QStringLiteral("No row %1 to change").arg(row + 1));
    const size_t stored = appendStored(values);
    order_[static_cast<size_t>(row)] = stored;
    emit notifier_.rowChanged(row);
}

void Query::insertRow(qsizetype at, const std::vector<FieldValue>& values) {
    at = std::clamp<qsizetype>(at, 0, rows_);
    const size_t stored = appendStored(values);
    emit notifier_.rowAboutToBeInserted(at);
    order_.insert(order_.begin() + at, stored);
    ++rows_;
    emit notifier_.rowInserted();
}

void Query::removeRow(qsizetype row) {
    if (row < 0 || row >= rows_)
        fail(QStringLiteral("No row %1 to remove").arg(row + 1));
    keepOrder();
    emit notifier_.rowAboutToBeRemoved(row);
    order_.erase(order_.begin() + row);
    --rows_;
    current_ = std::min(current_, rows_);
    emit notifier_.rowRemoved();
}

} // namespace kuz
