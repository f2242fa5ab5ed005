// Query's fetching of rows from the driver: value by value into the stored columns, or in
// blocks of rows bound column by column for a receiver that takes them as they come.
#include "Odbc.h"
#include "Query.h"
#include "QueryColumnTypes.h"
#include "TextPieces.h"

#include <algorithm>
#include <cstring>

namespace kuz {

using namespace columntypes;

// One SQLFetch moves the cursor by one row, or by a whole block when a row array size is set, as
// streamBlocks does. SQL_NO_DATA is the only code that means the result has run out; every other
// code goes through check.
bool Query::fetchNext(const OdbcHandle& stmt) const {
    const SQLRETURN rc = cancel_.call([&] { return SQLFetch(stmt.get()); });
    if (rc == SQL_NO_DATA)
        return false;
    check(rc, stmt, "The rows could not be fetched");
    return true;
}

// Appends up to maxRows rows to columns, or every remaining row when maxRows is negative, reading
// stored column k from result column sources[k]. With maxRows 100 on a longer result it stops
// after 100 rows with ended still false, so a later call can go on from the same cursor. With
// maxRows 0 it fetches nothing.
Query::Fetched Query::fetchRows(const OdbcHandle& stmt, std::vector<Column>& columns,
                                const std::vector<unsigned short>& sources,
                                qsizetype maxRows) const {
    // ODBC drivers give a row's columns in ascending order only.
    std::vector<size_t> order(columns.size());
    // order starts as 0..n-1 and is then sorted by source number. For example, sources {3,1,2}
    // give order {1,2,0}, so SQLGetData is called for result columns 1, 2, 3 in turn.
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return sources[a] < sources[b]; });

    Fetched fetched;
    try {
        while (maxRows < 0 || fetched.rows < maxRows) {
            if (!fetchNext(stmt)) {
                // ended is set only when the driver reports no more rows, never when the limit
                // stops the loop.
                fetched.ended = true;
                break;
            }
            for (const size_t k : order)
                fetchValue(stmt, sources[k], columns[k]);
            ++fetched.rows;
        }
    } catch (const DbError&) {
        // A row read in part is taken out again, so that every column holds the same rows: a
        // value's NULL mark is stored last, so the fewest marks count the whole rows.
        size_t whole = columns.empty() ? 0 : columns[0].nulls.size();
        // Example: columns read in the order A, B, C, where C's read of row 5 fails. A and B then
        // hold 5 NULL marks and C holds 4, so whole is 4 and A and B lose their fifth value.
        for (const Column& c : columns)
            whole = std::min(whole, c.nulls.size());
        for (Column& c : columns) {
            c.nulls.resize(whole);
            // A DateTime column keeps its ticks in integers (see fetchValue), so it is trimmed
            // there too.
            if (c.kind == FieldKind::Integer || c.kind == FieldKind::DateTime)
                c.integers.resize(whole);
            else if (c.kind == FieldKind::Real)
                c.reals.resize(whole);
            else if (c.kind == FieldKind::Decimal)
                c.decimals.resize(whole);
            else {
                // textEnds is trimmed first. textData is then cut to the last kept end, which also
                // drops the characters of a text whose read failed before its end was pushed. With
                // no rows left, the data is emptied.
                c.textEnds.resize(whole);
                c.textData.resize(whole == 0 ? 0 : c.textEnds.back());
            }
        }
        // Rethrown once the columns agree again, so the caller sees the driver's failure with the
        // stored rows still consistent.
        throw;
    }
    return fetched;
}

// Hands a result to receiver: first its column descriptions, then each row, then endOfResult. The
// block path is taken only when every column has a positive block width; otherwise rows are read
// value by value through fetchValue into one reused set of columns. An exception from either path
// skips endOfResult.
void Query::streamRows(const OdbcHandle& stmt, RowReceiver& receiver) const {
    std::vector<Column> columns = describeResult(stmt);
    std::vector<ResultColumn> described;
    for (const Column& c : columns)
        described.push_back({c.name, c.kind, c.sqlType, c.scale});
    receiver.columns(described);
    if (std::all_of(columns.begin(), columns.end(),
                    [](const Column& c) { return blockWidth(c.kind, c.sqlType, c.size) > 0; })) {
        streamBlocks(stmt, columns, receiver);
        receiver.endOfResult();
        return;
    }
    // One vector is reused for every row, so the receiver sees the same object overwritten from
    // row to row.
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
            // ODBC numbers columns from 1, and ascending k keeps the ascending order SQLGetData
            // needs.
            fetchValue(stmt, static_cast<unsigned short>(k + 1), c);
            // Slot 0, because the column was emptied just before this value was read.
            values[k] = storedValue(c, 0);
        }
        receiver.row(values);
    }
    receiver.endOfResult();
}

// Binds each column to an array of blockRows values, so one SQLFetch fills up to 256 rows. Every
// row of the block is converted to FieldValues and handed to the receiver. It relies on every
// column having a positive blockWidth, which streamRows tests before calling it.
void Query::streamBlocks(const OdbcHandle& stmt, const std::vector<Column>& columns,
                         RowReceiver& receiver) const {
    // Arrays of rows bound column by column, as a careful bare loop reads: one call of the
    // driver per block instead of one per value. Every value is kept exactly as one read alone
    // would be (see fetchValue).
    constexpr SQLULEN blockRows = 256;
    // One column's arrays: data holds blockRows values of width bytes each, and indicators holds
    // each row's byte length or NULL mark.
    struct Bound {
        std::vector<char> data;
        std::vector<SQLLEN> indicators = std::vector<SQLLEN>(blockRows);
        std::size_t width = 0;
    };
    std::vector<Bound> bound(columns.size());
    // The driver writes each block's row count here. A 600-row result gives blocks of 256, 256 and
    // 88.
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> statuses(blockRows);
    // The statement goes on to the batch's later results: nothing of this may stay bound.
    struct Unbind {
        // unbind is declared after bound, fetched and statuses, so its destructor runs before they
        // are freed. The statement never keeps pointers into freed buffers, on a normal return or
        // an exception.
        SQLHSTMT stmt;
        ~Unbind() {
            SQLFreeStmt(stmt, SQL_UNBIND);
            // Array size 1 brings back one-row fetches, which fetchNext and fetchValue expect for
            // the later results.
            SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
            SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
            SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        }
    } unbind{stmt.get()};
    // Column-wise binding: each bound buffer is an array indexed by row, with a stride of that
    // column's width.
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
        // Example: a width of 8 bytes gives a 2048-byte array for the 256 rows.
        b.data.resize(b.width * blockRows);
        check(SQLBindCol(stmt.get(), static_cast<SQLUSMALLINT>(k + 1), cTypeOf(c.kind, c.sqlType),
                         b.data.data(), static_cast<SQLLEN>(b.width), b.indicators.data()),
              stmt, "The rows could not be fetched");
    }

    std::vector<FieldValue> values(columns.size());
    while (fetchNext(stmt)) {
        for (SQLULEN r = 0; r < fetched; ++r) {
            // Passing SQL_ERROR to check reports the row's failure as a failed call would. Rows
            // earlier in the block have already gone to the receiver.
            if (statuses[r] == SQL_ROW_ERROR)
                check(SQL_ERROR, stmt, "The rows could not be fetched");
            for (size_t k = 0; k < columns.size(); ++k) {
                const Column& c = columns[k];
                // Row r's value starts r times width bytes into the column's array.
                const char* data = bound[k].data.data() + r * bound[k].width;
                const SQLLEN indicator = bound[k].indicators[r];
                if (indicator == SQL_NULL_DATA) {
                    values[k] = std::monostate{};
                    continue;
                }
                switch (c.kind) {
                case FieldKind::Integer: {
                    std::int64_t v = 0;
                    // Copied out with memcpy because the byte buffer gives no alignment for a
                    // 64-bit integer.
                    std::memcpy(&v, data, sizeof v);
                    values[k] = v;
                    break;
                }
                case FieldKind::Real: {
                    double v = 0;
                    // A real column bound as text, as fetchValue reads one whose server type is
                    // decimal, is parsed from its digits; otherwise the bytes are the double
                    // itself.
                    if (cTypeOf(c.kind, c.sqlType) == SQL_C_CHAR)
                        v = parseDouble(data);
                    else
                        std::memcpy(&v, data, sizeof v);
                    values[k] = v;
                    break;
                }
                case FieldKind::Decimal: {
                    char text[decimalTextBytes] = {};
                    // A decimal column bound as a double, whose server type is real, becomes
                    // decimal text at the column's scale. Otherwise its text is copied, and the
                    // last byte stays zero so parseScaled always gets a terminated string.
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
                    // The indicator counts bytes, and each UTF-16 unit is two of them: an
                    // indicator of 10 gives 5 characters.
                    values[k] = QString::fromUtf16(reinterpret_cast<const char16_t*>(data),
                                                   indicator / sizeof(char16_t));
                    break;
                }
                }
            }
            // The same values vector is passed for every row and overwritten by the next one.
            receiver.row(values);
        }
    }
}

// Reads column n of the current row with SQLGetData and appends one entry to the store of c's
// kind, then the NULL mark. A NULL still appends a placeholder (0, or an empty text) so every
// store keeps one entry per row.
void Query::fetchValue(const OdbcHandle& stmt, unsigned short n, Column& c) const {
    SQLLEN indicator = 0;
    bool null = false;
    switch (c.kind) {
    case FieldKind::Integer: {
        std::int64_t v = 0;
        // A buffer length of 0 is allowed because the C type has a fixed size.
        check(SQLGetData(stmt.get(), n, SQL_C_SBIGINT, &v, 0, &indicator), stmt, "fetch");
        null = indicator == SQL_NULL_DATA;
        c.integers.push_back(null ? 0 : v);
        break;
    }
    case FieldKind::Real: {
        double v = 0;
        // A real column whose server type is decimal is read as text.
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
        // A decimal column whose server type is real is read as a double and written as decimal
        // text at the column's scale, so both paths end in parseScaled.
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
        // Parsing runs only for a non-NULL value; a NULL stores 0.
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
        // Date and time values are stored as ticks in the integers store.
        c.integers.push_back(null ? 0 : dateTimeOf(t, c.scale).ticks);
        break;
    }
    case FieldKind::Text: {
        // SQL_NO_DATA skips check because it marks that the pieces have run out, not a failure; it
        // is returned to readTextPieces as it is.
        const auto get = [&](char16_t* buffer, SQLLEN bytes, SQLLEN* length) {
            const SQLRETURN g = SQLGetData(stmt.get(), n, SQL_C_WCHAR, buffer, bytes, length);
            if (g != SQL_NO_DATA)
                check(g, stmt, "fetch");
            return g;
        };
        // start marks where this value's characters begin, so the binary rewrite below touches
        // only them.
        const size_t start = c.textData.size();
        PiecesEnd end = PiecesEnd::Value;
        if (c.sqlType == sqlVariant) {
            // The driver gives a sql_variant only whole, as the text of the value it holds (at
            // most 8000 bytes, so 8000 characters), and never in pieces.
            std::vector<char16_t> buffer(8001);
            end = readTextPieces(c.textData, buffer.data(), buffer.size(), get);
        } else {
            char16_t buffer[2048];
            end =
                readTextPieces(c.textData, buffer, std::size(buffer), get, isBinaryType(c.sqlType));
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
            // The prefix goes in front of this value only. Digits read as 1f end up stored as
            // 0x1F.
            c.textData.insert(start, u"0x");
        }
        // The end is pushed for a NULL too, equal to the previous end, so a NULL reads as empty
        // text.
        c.textEnds.push_back(c.textData.size());
        break;
    }
    }
    c.nulls.push_back(null);
}

} // namespace kuz
