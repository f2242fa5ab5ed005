#include "Query.h"

// Query's life and the running of its batch: the SQL text, open, execute, cancel and close,
// and the binding of declared fields to the result's columns. Fetching, value access and
// in-memory edits have files of their own.
#include "Connection.h"
#include "Odbc.h"
#include "QueryColumnTypes.h"

#include <QScopeGuard>
#include <algorithm>
#include <malloc.h>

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

using namespace columntypes;

Query::Query(Connection& connection, QString name)
    : connection_(connection), name_(std::move(name)) {}

Query::~Query() {
    dropUnread();
}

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
    // Every statement of a run goes through here, from several threads: one pass over the
    // text, with no pattern to build each time.
    QString text;
    text.reserve(sql.size() + 2);
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c != u'\r' && c != u'\n') {
            text += c;
            continue;
        }
        text += u"\r\n";
        if (c == u'\r' && i + 1 < sql.size() && sql[i + 1] == u'\n')
            ++i; // CR LF is one line break
    }
    // A text ending in a line break has no empty line after it.
    if (!text.endsWith(u"\r\n"))
        text += u"\r\n";
    return text;
}

void Query::close() {
    if (open_ && beforeClose_)
        beforeClose_();
    const bool wasOpen = open_;
    open_ = false;
    dropUnread();
    fetchState_ = FetchState::Complete;
    fetchFailure_.clear();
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

void Query::executeEveryResult(RowReceiver& results) {
    run(false, &results, true);
}

void Query::cancel() {
    cancel_.cancel();
}

void Query::cancelHeldBack() {
    cancel_.giveHeldBack();
}

void Query::open() {
    if (!run(true))
        throw noResultSet();
}

DbError Query::noResultSet() const {
    return DbError(
        (name_ + QStringLiteral(": CommandText does not return a result set")).toStdString());
}

bool Query::openIfResult() {
    return run(true);
}

void Query::takeResult(Query& from) {
    close();
    sql_ = from.sql_;
    columns_ = std::move(from.columns_);
    rows_ = from.rows_;
    order_ = std::move(from.order_);
    current_ = 0;
    rowsAffected_ = from.rowsAffected_;
    open_ = from.open_;
    fetchState_ = from.fetchState_;
    fetchFailure_ = from.fetchFailure_;
    if (from.unread_) {
        connection_.clearUnreadResult(&from);
        keepUnread(std::move(from.unread_));
    }
    from.close();
    if (open_)
        emit notifier_.changed();
}

void Query::setFields(std::vector<FieldDef> fields) {
    close();
    declared_ = std::move(fields);
}

bool Query::run(bool wantRows, RowReceiver* receiver, bool everyResult) {
    close();
    const QString text = commandText();
    if (text.isEmpty())
        fail(QStringLiteral("Missing SQL property"));
    // The driver would end the text at a zero character and run only what comes before it.
    if (const qsizetype zero = text.indexOf(QChar(0)); zero >= 0)
        fail(QStringLiteral("The text holds a zero character on line %1: nothing of it was sent")
                 .arg(QStringView(text).left(zero).count(u'\n') + 1));
    connection_.readUnreadResult();
    connection_.open();
    auto handle = std::make_unique<OdbcHandle>(SQL_HANDLE_STMT,
                                               static_cast<SQLHANDLE>(connection_.nativeHandle()));
    const OdbcHandle& stmt = *handle;
    if (timeoutSeconds_ > 0)
        check(SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds_)),
                             0),
              stmt, "The statement's time-out could not be set");
    // While it runs, cancel() from another thread reaches this statement.
    StatementCancel::Running running(cancel_, stmt.get());
    const bool found = executeBatch(stmt, text, wantRows, receiver, everyResult);
    if (!wantRows || !found)
        return false;
    BoundColumns bound = bindFields(describeResult(stmt));
    const Fetched fetched =
        fetchRows(stmt, bound.columns, bound.sources, openRows_ > 0 ? openRows_ : -1);
    if (fetched.ended) {
        // Later results are not read. The rows are all here: a failure to drop the rest is of
        // no consequence, as the statement handle is freed next.
        SQLFreeStmt(stmt.get(), SQL_CLOSE);
        releaseFreePages(storedBytes(bound.columns));
    }
    columns_ = std::move(bound.columns);
    rows_ = fetched.rows;
    order_.clear();
    current_ = 0;
    open_ = true;
    fetchState_ = FetchState::Complete;
    fetchFailure_.clear();
    if (!fetched.ended) {
        auto unread = std::make_unique<Unread>();
        unread->stmt = std::move(handle);
        unread->sources = std::move(bound.sources);
        keepUnread(std::move(unread));
    }
    emit notifier_.changed();
    return true;
}

void Query::keepUnread(std::unique_ptr<Unread> unread) {
    unread_ = std::move(unread);
    fetchState_ = FetchState::Partial;
    connection_.setUnreadResult(this, [this] { fetchRest(); });
}

void Query::dropUnread() {
    if (!unread_)
        return;
    const std::unique_ptr<Unread> unread = std::move(unread_);
    connection_.clearUnreadResult(this);
    // Closing the cursor stops the server sending the rest: the driver sends a cancel and drops
    // what is already on its way. (A cancel of its own would reach a statement the driver has
    // already let go of after a failed fetch, which the driver does not handle.)
    SQLFreeStmt(unread->stmt->get(), SQL_CLOSE); // the handle is freed next whatever this says
}

void Query::endFetch(FetchState state) {
    if (!unread_)
        return;
    dropUnread();
    fetchState_ = state;
    releaseFreePages(storedBytes(columns_));
    emit notifier_.fetchEnded();
}

void Query::showFetched(qsizetype count) {
    if (count <= 0)
        return;
    const qsizetype first = rows_;
    if (!order_.empty()) {
        // Rows changed by an edit already point into the store: the new ones are the last.
        const size_t stored = columns_.empty() ? 0 : columns_[0].nulls.size();
        for (size_t slot = stored - static_cast<size_t>(count); slot < stored; ++slot)
            order_.push_back(slot);
    }
    emit notifier_.rowsAboutToBeFetched(first, first + count - 1);
    rows_ += count;
    emit notifier_.rowsFetched();
}

qsizetype Query::fetchMore(qsizetype n) {
    if (!unread_ || n <= 0 || fetching_)
        return 0;
    fetching_ = true;
    const auto done = qScopeGuard([this] { fetching_ = false; });
    const size_t storedBefore = columns_.empty() ? 0 : columns_[0].nulls.size();
    Fetched fetched;
    try {
        fetched = fetchRows(*unread_->stmt, columns_, unread_->sources, n);
    } catch (const DbError& e) {
        // The whole rows read before the failure are kept and shown.
        const size_t stored = columns_.empty() ? 0 : columns_[0].nulls.size();
        showFetched(static_cast<qsizetype>(stored - storedBefore));
        fetchFailure_ = QString::fromUtf8(e.what());
        endFetch(FetchState::Failed);
        throw;
    }
    showFetched(fetched.rows);
    if (fetched.ended)
        endFetch(FetchState::Complete);
    else if (storedBytes(columns_) > heldBytesLimit_)
        endFetch(FetchState::Limited);
    return fetched.rows;
}

void Query::fetchRest() {
    // Blocks of the size a fetch of every row at once grows its columns by.
    constexpr qsizetype block = 4096;
    while (unread_ && !fetching_)
        fetchMore(block);
}

void Query::cancelFetch() {
    endFetch(FetchState::Cancelled);
}

bool Query::executeBatch(const OdbcHandle& stmt, const QString& text, bool wantRows,
                         RowReceiver* receiver, bool everyResult) {
    // A cancel the driver could not take ends the batch after the call that returns next: the
    // statements done by then stay done, the rest are dropped with the statement.
    SQLRETURN rc = cancel_.call([&] {
        return SQLExecDirectW(stmt.get(), wide(text), static_cast<SQLINTEGER>(text.size()));
    });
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
            if (!everyResult)
                receiver = nullptr; // only the first result's
        }
        // A statement that reports no count (or cannot) adds nothing to the rows affected.
        SQLLEN changed = -1;
        if (count == 0 && SQL_SUCCEEDED(SQLRowCount(stmt.get(), &changed)) && changed >= 0)
            rowsAffected_ = std::max<std::int64_t>(rowsAffected_, 0) + changed;
        rc = cancel_.call([&] { return SQLMoreResults(stmt.get()); });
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

} // namespace kuz
