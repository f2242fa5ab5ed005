#pragma once

#include "AssetStatements.h"
#include "Connection.h"
#include "Query.h"
#include "Stopwatch.h"

#include <QString>
#include <atomic>
#include <optional>
#include <sql.h>
#include <sqlext.h>
#include <stdexcept>

namespace kuz {

// One connection with the two queries a database's work goes through: the script query, and
// the report query with its declared fields.
class Worker {
public:
    // loginTimeout: the seconds a login may take (a Connect Timeout in the string wins).
    Worker(const QString& connectionString, int loginTimeout)
        : script_(connection_, QStringLiteral("ADOQuery1")),
          report_(connection_, QStringLiteral("ADOQuery11")) {
        connection_.setConnectionString(connectionString);
        connection_.setConnectionTimeout(loginTimeout);
        report_.setFields(assetReportFields());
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
    }
    // Before a database's work: not cancelled, and the time it may take (none when the
    // deadline is empty), shared by all of its statements.
    void startWork(std::optional<Clock::time_point> deadline) {
        cancelled_ = false;
        deadline_ = deadline;
    }
    // Before each statement of the work: throws once it was cancelled or its time is up, and
    // otherwise gives the driver the time left (and some, for the cancel to arrive first): it
    // also ends a wait on a server that stopped answering.
    void beforeStatement() {
        if (cancelled_ || (deadline_ && Clock::now() >= *deadline_))
            throw std::runtime_error("The work was cancelled");
        int seconds = 0;
        if (deadline_)
            seconds =
                static_cast<int>(
                    std::chrono::ceil<std::chrono::seconds>(*deadline_ - Clock::now()).count()) +
                5;
        script_.setTimeout(seconds);
        report_.setTimeout(seconds);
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
    Connection connection_;
    Query script_;
    Query report_;
    std::atomic<bool> cancelled_ = false;
    std::optional<Clock::time_point> deadline_;
};

} // namespace kuz
