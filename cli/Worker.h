#pragma once

#include "Connection.h"
#include "Query.h"
#include "Stopwatch.h"
#include "Transactions.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <optional>
#include <sql.h>
#include <sqlext.h>
#include <stdexcept>

namespace kuz {

// One connection with the two queries a database's work goes through: the script query, and
// the report query, which each report gives its declared fields.
class Worker {
public:
    // loginTimeout: the seconds a login may take (a Connect Timeout in the string wins).
    Worker(const QString& connectionString, int loginTimeout)
        : script_(connection_, QStringLiteral("ADOQuery1")),
          report_(connection_, QStringLiteral("ADOQuery11")),
          transactions_(connection_, QStringLiteral("TransactionCount")) {
        connection_.setConnectionString(connectionString);
        connection_.setConnectionTimeout(loginTimeout);
    }

    Connection& connection() { return connection_; }
    Query& script() { return script_; }
    Query& report() { return report_; }

    // From another thread: stops the statement either query is running, and keeps every later
    // one of this database's work from starting: a cancel that comes between two statements
    // (or while the journal is written) is not lost.
    void cancel() {
        cancelled_ = true;
        script_.cancel();
        report_.cancel();
        transactions_.cancel();
    }
    // From another thread, now and then, after cancel(): a statement of the work that started
    // as the cancel came (past its check, before it could be reached) is cancelled too, and a
    // cancel the driver could not take when it came (a statement's text was being written) is
    // given to it. The check of open transactions and their rollback, which end a cancelled
    // work, are left be once they start.
    void cancelAgain() {
        if (!cancelled_)
            return;
        script_.cancel();
        report_.cancel();
        transactions_.cancelHeldBack();
    }
    // Before a database's work: not cancelled, and the time it may take (none when the
    // deadline is empty), shared by all of its statements.
    void startWork(std::optional<Clock::time_point> deadline) {
        cancelled_ = false;
        deadline_ = deadline;
        grace_ = maxGraceSeconds;
        if (deadline)
            grace_ = std::clamp(
                static_cast<int>(
                    std::chrono::ceil<std::chrono::seconds>(*deadline - Clock::now()).count()),
                1, maxGraceSeconds);
    }
    // Before each statement of the work: throws once it was cancelled or its time is up, and
    // otherwise gives the driver the time left (and some, for the cancel to arrive first): it
    // also ends a wait on a server that stopped answering.
    void beforeStatement() {
        if (cancelled_ || (deadline_ && Clock::now() >= *deadline_))
            throw std::runtime_error("The work was cancelled");
        const int seconds = secondsLeft();
        script_.setTimeout(seconds);
        report_.setTimeout(seconds);
    }

    // The transactions open on the connection, and their rollback: also after a cancel or
    // past the deadline, since they end a failed work, but never without a limit then. With
    // the time the work has left otherwise, and stopped by cancel() like every statement of
    // the work: a server that stops answering the check cannot hold the run.
    int openTransactions() {
        transactions_.setTimeout(cleanupSeconds());
        return openTransactionCount(transactions_);
    }
    void rollbackTransactions() {
        transactions_.setTimeout(cleanupSeconds());
        rollbackOpenTransactions(transactions_);
    }

    // Whether the driver knows the connection is gone (a lost link, a server that went away),
    // asked of the driver alone, without a word to the server.
    bool connectionLost() const {
        if (!connection_.isOpen())
            return false;
        SQLUINTEGER dead = SQL_CD_FALSE;
        return SQL_SUCCEEDED(SQLGetConnectAttr(static_cast<SQLHDBC>(connection_.nativeHandle()),
                                               SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
               dead == SQL_CD_TRUE;
    }

private:
    // Some seconds past the deadline, for the cancel at the deadline to arrive first: as many
    // as the work had, up to this. Also the time a check or rollback may take once the work was
    // stopped. A server that stopped answering holds the work for the time-out and this.
    static constexpr int maxGraceSeconds = 5;

    // The time a statement may take: the time left and the grace, or 0 (no limit) without a
    // deadline.
    int secondsLeft() const {
        if (!deadline_)
            return 0;
        const auto left = std::chrono::ceil<std::chrono::seconds>(*deadline_ - Clock::now());
        return std::max(static_cast<int>(left.count()), 0) + grace_;
    }
    int cleanupSeconds() const { return cancelled_ ? grace_ : secondsLeft(); }

    Connection connection_;
    Query script_;
    Query report_;
    Query transactions_; // the check of open transactions, and their rollback
    std::atomic<bool> cancelled_ = false;
    std::optional<Clock::time_point> deadline_;
    int grace_ = maxGraceSeconds;
};

} // namespace kuz
