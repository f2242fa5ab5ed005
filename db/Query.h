#pragma once

#include "DateTime.h"
#include "DbError.h"
#include "Decimal.h"
#include "QueryNotifier.h"
#include "StatementCancel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kuz {

class Connection;
class OdbcHandle;

enum class FieldKind { Integer, Real, Decimal, DateTime, Text };

// A field the query declares before it opens, bound to the result's column of the same name.
// Numeric kinds (Real, Decimal) accept one another, whatever their precision and scale; Integer
// takes the integer columns of up to 32 bits; DateTime the date and time columns; Text every
// text column. A declared decimal keeps the declared number of decimal places.
struct FieldDef {
    QString name;
    FieldKind kind;
    int size = 0;  // characters of a text, precision of a decimal
    int scale = 0; // decimal places of a decimal
};

// One value of a field: NULL, or a value of the field's kind (Integer: std::int64_t, Real:
// double, Decimal: Decimal, DateTime: DateTime to 100 ns, Text: QString).
using FieldValue = std::variant<std::monostate, std::int64_t, double, Decimal, DateTime, QString>;

// A column of a result as the server describes it: its name, the kind of field its values come
// in, the server's type as ODBC names it, and the digits after the point its values have
// (decimal places of a decimal; digits of a second of a date and time: 3 for datetime, 7 for
// datetime2(7), 0 for date and smalldatetime).
struct ResultColumn {
    QString name;
    FieldKind kind = FieldKind::Text;
    short sqlType = 0;
    int scale = 0;

    bool operator==(const ResultColumn&) const = default;
};

// A date and time of the column as SQL Server writes it in text (CONVERT style 121, the literal
// its down-level clients get): a date as "2026-12-13", a time of day as "09:05:00.1234567", a
// date and time as "2026-12-13 09:05:00.997"; the second has as many digits as the column's
// type holds (datetime 3, datetime2(n) n, smalldatetime none).
QString serverDateTimeText(const DateTime& value, const ResultColumn& column);

// A value as a person reads it in a grid (see Query::displayText); empty for NULL.
QString displayText(const FieldValue& value, const ResultColumn& column);

// What Query::execute hands over of a batch's results that have columns, row by row as the rows
// are fetched, so that no row is held in memory: for each result first the columns, then every
// row, each value in its column's kind (see FieldValue), then the result's end.
class RowReceiver {
public:
    virtual ~RowReceiver() = default;
    virtual void columns(const std::vector<ResultColumn>& columns) = 0;
    virtual void row(const std::vector<FieldValue>& values) = 0;
    // After the result's last row.
    virtual void endOfResult() {}
};

// How far the rows of an open result are read: all of them, some with more left on the server,
// or some and no more: the user cancelled, the held rows reached their limit, or a fetch failed.
enum class FetchState { Complete, Partial, Cancelled, Limited, Failed };

// A SQL text as a query sends it: its lines, each followed by CR LF; empty for an empty text.
QString batchText(const QString& sql);

// A query object on the connection, with the semantics the commands rely on: assigning a SQL
// text closes it (also for the same text); the text reaches the server as one batch with every
// line break CR LF and one CR LF at its end; open takes the first result that has columns and
// fetches all its rows (or its first rows, see setOpenRows); execute runs the batch and drops
// any rows. A closed connection is
// opened first with the string it holds. Its own errors begin with its name.
class Query {
public:
    Query(Connection& connection, QString name);
    // An open result's unread rows are dropped with it.
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // The name its own errors begin with.
    const QString& name() const { return name_; }

    void setSql(const QString& text);
    const QString& sql() const { return sql_; }
    // The batch as sent: the lines of the SQL text, each followed by CR LF.
    QString commandText() const { return batchText(sql_); }

    // With declared fields, open binds them by name and the query's fields are these, in this
    // order; columns of the result without a declared field are left out. Empty: the fields
    // are the result's own columns.
    void setFields(std::vector<FieldDef> fields);
    const std::vector<FieldDef>& declaredFields() const { return declared_; }

    void execute();
    // The same, handing the rows of the batch's first result that has columns to the receiver
    // as they come (the result's own columns; declared fields play no part); the statements
    // after it run as with execute.
    void execute(RowReceiver& firstResult);
    // The same, handing over every result of the batch that has columns, one after another.
    void executeEveryResult(RowReceiver& results);
    // Rows the last execute or open changed, summed over the batch's statements that report a
    // count (UPDATE, INSERT, DELETE, SELECT INTO...); -1 when none did.
    std::int64_t rowsAffected() const { return rowsAffected_; }
    void open();
    // The same, but a batch without a result that has columns is no failure: the query stays
    // closed, and the answer is false.
    bool openIfResult();
    // What open throws for a batch without such a result: "<name>: CommandText does not return
    // a result set".
    DbError noResultSet() const;
    // Takes over the open result of another query on the same connection, with its SQL text, as
    // if this one had opened it; the other is left closed. A script sent batch by batch through
    // a second query shows its chosen batch's rows here.
    void takeResult(Query& from);
    void close();
    // From another thread: asks the server to stop the statement this query is running (the
    // running execute or open then fails); nothing when none runs.
    void cancel();
    // From another thread: gives the driver a cancel of the running statement that it could
    // not take when it came (see StatementCancel); nothing otherwise.
    void cancelHeldBack();

    // Rows fetched in blocks, for a window that shows a result of any size: with n > 0, open
    // fetches the first n rows and leaves the rest on the server, to be read by fetchMore and
    // fetchRest; 0 (the default) fetches every row at open. The connection serves one result
    // at a time, so any other statement on it, or its close, first reads the rest (see
    // Connection::readUnreadResult); a close or another open of this query drops it instead.
    // While rows are read so, the values held are kept under heldBytesLimit (the compact column
    // store of below): at the limit the rest is dropped and the fetch ends Limited.
    void setOpenRows(qsizetype rows) { openRows_ = rows; }
    qsizetype openRows() const { return openRows_; }
    void setHeldBytesLimit(std::size_t bytes) { heldBytesLimit_ = bytes; }
    std::size_t heldBytesLimit() const { return heldBytesLimit_; }
    static constexpr std::size_t defaultHeldBytesLimit = std::size_t{1} << 30;
    // Whether the open result has rows left on the server.
    bool hasMoreRows() const { return unread_ != nullptr; }
    FetchState fetchState() const { return fetchState_; }
    // Why the last fetch failed (FetchState::Failed): the user's message.
    const QString& fetchFailure() const { return fetchFailure_; }
    // Reads up to n more rows and appends them (the notifier tells the views); returns how many
    // came. A failure ends the fetch (Failed), keeps the rows read before it, and is thrown.
    // Asked again while the views are told of the rows it appends, it reads nothing.
    qsizetype fetchMore(qsizetype n);
    // Reads every row left, up to the held bytes' limit: what an export of all the rows calls
    // first. Throws as fetchMore.
    void fetchRest();
    // Stops the fetch: the server is told to stop the statement, the rows read so far stay,
    // and the fetch ends Cancelled. Nothing when no rows are left.
    void cancelFetch();

    // Seconds a statement may run before the driver cancels it; 0 (the default) for no limit.
    void setTimeout(int seconds) { timeoutSeconds_ = seconds; }
    // Called before an open query closes (also before it opens again); it may throw to keep
    // the query open, and the close, open or setSql fails with that error. A plain callback,
    // not a signal: an exception must not pass through Qt's signal code. One at a time; an
    // empty function removes it.
    void setBeforeClose(std::function<void()> callback) { beforeClose_ = std::move(callback); }
    // Signals changed() whenever the query opens or closes.
    QueryNotifier& notifier() { return notifier_; }
    bool isOpen() const { return open_; }

    qsizetype recordCount() const { return rows_; }
    void first() { current_ = 0; }
    void next() { current_ = std::min(current_ + 1, rows_); }
    bool eof() const { return current_ >= rows_; }
    qsizetype position() const { return current_; }
    void setPosition(qsizetype row) { current_ = row; }

    int fieldCount() const { return static_cast<int>(columns_.size()); }
    QString fieldName(int i) const { return columns_[static_cast<size_t>(i)].name; }
    FieldKind fieldKind(int i) const { return columns_[static_cast<size_t>(i)].kind; }
    // Decimal places of a decimal, digits of a second of a date-time (3 for datetime, 7 for
    // datetime2(7), 0 for date).
    int fieldScale(int i) const { return columns_[static_cast<size_t>(i)].scale; }
    // The server's type of the field as ODBC names it, and its size as the driver gives it:
    // characters of a text, bytes of a binary.
    short fieldSqlType(int i) const { return columns_[static_cast<size_t>(i)].sqlType; }
    std::size_t fieldSize(int i) const { return columns_[static_cast<size_t>(i)].size; }
    // Whether the column is a date without a time of day (the server's date type).
    bool fieldIsDate(int i) const;
    // Throws "<query>: Field '<name>' not found".
    int fieldIndex(const QString& name) const;

    bool isNull(int field, qsizetype row) const;
    QString asText(int field, qsizetype row) const;
    // The value as a person reads it in a grid: a float or real as the shortest text that
    // reads back as the same value, a decimal without zeros after its last digit, a date
    // without a time (also a date-time at midnight), a date-time with the digits of its second
    // that are not zero. Empty for NULL.
    QString displayText(int field, qsizetype row) const;
    std::int64_t asInt64(int field, qsizetype row) const;
    // A 32-bit integer; a value outside that range fails.
    int asInt(int field, qsizetype row) const;
    double asDouble(int field, qsizetype row) const;
    Decimal asDecimal(int field, qsizetype row) const;
    // The date and time as the server holds them, without time zone: a QDateTime in UTC, so
    // that date() and time() give them back unchanged.
    QDateTime asDateTime(int field, qsizetype row) const;
    // The same to 100 ns.
    DateTime asExactDateTime(int field, qsizetype row) const;

    FieldValue value(int field, qsizetype row) const;
    std::vector<FieldValue> rowValues(qsizetype row) const;

    // Changes of the fetched rows in memory, one value per field in the field's kind; the
    // server is not touched (the result editor writes it). The notifier tells the views.
    void replaceRow(qsizetype row, const std::vector<FieldValue>& values);
    void insertRow(qsizetype at, const std::vector<FieldValue>& values);
    void removeRow(qsizetype row);

    // The same at the current record, by field name.
    bool isNull(const QString& field) const { return isNull(fieldIndex(field), current_); }
    QString asText(const QString& field) const { return asText(fieldIndex(field), current_); }
    int asInt(const QString& field) const { return asInt(fieldIndex(field), current_); }
    double asDouble(const QString& field) const { return asDouble(fieldIndex(field), current_); }
    Decimal asDecimal(const QString& field) const { return asDecimal(fieldIndex(field), current_); }
    QDateTime asDateTime(const QString& field) const {
        return asDateTime(fieldIndex(field), current_);
    }

private:
    // Rows are kept column by column, each value in its own kind: integers and date-times
    // (DateTime's 100 ns ticks) as 64-bit integers, reals as
    // doubles, decimals as scaled 128-bit integers, and the texts of a column one after the other
    // in a single UTF-16 buffer with the end of each, so a million short texts are not a million
    // allocations.
    struct Column {
        QString name;
        FieldKind kind = FieldKind::Text;
        int scale = 0;
        short sqlType = 0;    // the server's type, as ODBC names it
        std::size_t size = 0; // the server's column size: characters of a text
        std::vector<bool> nulls;
        std::vector<std::int64_t> integers;
        std::vector<double> reals;
        std::vector<Int128> decimals;
        std::u16string textData;
        std::vector<std::size_t> textEnds;

        QStringView text(size_t row) const;
    };

    [[noreturn]] void fail(const QString& message) const;
    // Where a row's values are stored: rows keep their fetched place until the first change,
    // after which order_ says where each one is (a changed or inserted row is stored at the
    // end, so no column is ever rewritten).
    size_t slot(qsizetype row) const {
        return order_.empty() ? static_cast<size_t>(row) : order_[static_cast<size_t>(row)];
    }
    // Makes the fetched order explicit, before the first change of it.
    void keepOrder();
    size_t appendStored(const std::vector<FieldValue>& values);
    // The stored columns and, for each, the result column it is read from.
    struct BoundColumns {
        std::vector<Column> columns;
        std::vector<unsigned short> sources;
    };
    // open and execute: sends the batch and reads its results. With rows wanted, whether the
    // batch had a result with columns (which is then open).
    bool run(bool wantRows, RowReceiver* receiver = nullptr, bool everyResult = false);
    // Sends the batch and goes through its results, adding up the rows they changed, up to the
    // first that has columns when rows are wanted; the receiver gets the first result with
    // columns, or every one. Returns whether the result wanted was found.
    bool executeBatch(const OdbcHandle& stmt, const QString& text, bool wantRows,
                      RowReceiver* receiver, bool everyResult);
    // Fetches the result's next row, or block of rows; false at its end.
    bool fetchNext(const OdbcHandle& stmt) const;
    // Fetches the current result's rows one at a time and hands each to the receiver.
    void streamRows(const OdbcHandle& stmt, RowReceiver& receiver) const;
    // The same for a result whose every column fits a fixed buffer, a block of rows a fetch.
    void streamBlocks(const OdbcHandle& stmt, const std::vector<Column>& columns,
                      RowReceiver& receiver) const;
    // The result's columns as the server describes them.
    std::vector<Column> describeResult(const OdbcHandle& stmt) const;
    // The declared fields matched by name to the described columns, or these columns as they
    // are when no field is declared.
    BoundColumns bindFields(std::vector<Column> described) const;
    // Reads up to maxRows rows (every row for a negative number) into the columns, each from
    // its source column; returns how many came, and whether the result ended. A failure leaves
    // the columns holding the whole rows read before it.
    struct Fetched {
        qsizetype rows = 0;
        bool ended = false;
    };
    Fetched fetchRows(const OdbcHandle& stmt, std::vector<Column>& columns,
                      const std::vector<unsigned short>& sources, qsizetype maxRows) const;
    // The rows left on the server of a result opened in blocks.
    struct Unread {
        std::unique_ptr<OdbcHandle> stmt;
        std::vector<unsigned short> sources;
    };
    // Makes the rows stored past rows_ visible, telling the views.
    void showFetched(qsizetype count);
    // Ends the fetch: the unread rows go (the server stops sending them), and the state says
    // why.
    void endFetch(FetchState state);
    // The unread rows dropped, without a word to the views.
    void dropUnread();
    void keepUnread(std::unique_ptr<Unread> unread);
    void fetchValue(const OdbcHandle& stmt, unsigned short column, Column& into) const;
    static FieldValue storedValue(const Column& column, size_t slot);

    Connection& connection_;
    QString name_;
    std::vector<FieldDef> declared_;
    QString sql_;
    bool open_ = false;
    std::vector<Column> columns_;
    qsizetype rows_ = 0;
    std::vector<size_t> order_;
    qsizetype current_ = 0;
    std::int64_t rowsAffected_ = -1;
    int timeoutSeconds_ = 0;
    // The statement while execute or open runs, for cancel() from another thread; its driver
    // calls go through it (fetching included, hence mutable).
    mutable StatementCancel cancel_;
    QueryNotifier notifier_;
    std::function<void()> beforeClose_;
    qsizetype openRows_ = 0;
    std::size_t heldBytesLimit_ = defaultHeldBytesLimit;
    std::unique_ptr<Unread> unread_;
    bool fetching_ = false;
    FetchState fetchState_ = FetchState::Complete;
    QString fetchFailure_;
};

} // namespace kuz
