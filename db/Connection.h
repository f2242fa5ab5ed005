#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kuz {

class OdbcHandle;

// The one connection to the server, with the semantics the commands rely on: it holds an OLE DB
// connection string, opens with a time-out of its own (1 second unless the string's
// Connect Timeout says otherwise), reports its current database (which follows USE), and calls
// the after-connect callback each time it opens, also when a query opens it by itself.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setConnectionString(const QString& oledb) { connectionString_ = oledb; }
    const QString& connectionString() const { return connectionString_; }
    void setConnectionTimeout(int seconds) { timeoutSeconds_ = seconds; }
    void setAfterConnect(std::function<void()> callback) { afterConnect_ = std::move(callback); }

    // Nothing happens when the connection is already open.
    void open();
    void close();
    bool isOpen() const { return dbc_ != nullptr; }
    // The connection's current database; empty when it is closed.
    QString currentDatabase() const;

    // The open connection's handle, for the query objects.
    void* nativeHandle() const;

    // SQL Server serves one result at a time on a connection: while a query holds a result
    // whose rows are not all read, no other statement can run on it. Such a query leaves here
    // how to read them; every other statement, and a close, calls readUnreadResult first, so
    // that the result ends whole as if it had been read at once. A failure to read them ends
    // that query's fetch (it keeps the message) and is not thrown here: the statement that
    // waited goes on, and fails by itself when the connection is gone.
    void setUnreadResult(const void* owner, std::function<void()> readRest);
    void clearUnreadResult(const void* owner);
    void readUnreadResult();

private:
    QString connectionString_;
    int timeoutSeconds_ = 1;
    std::function<void()> afterConnect_;
    const void* unreadOwner_ = nullptr;
    std::function<void()> readUnread_;
    std::unique_ptr<OdbcHandle> env_;
    std::unique_ptr<OdbcHandle> dbc_;
};

// Once, before any other thread of the process starts (the environment is not safe to change
// while another thread reads it): one private file holds a data source for each connection
// string, and the driver manager (ODBCINI), and FreeTDS when one of them checks a certificate
// (FREETDSCONF), read it for the rest of the process. A connection to one of them then opens
// without changing the environment; any other still sets it while it opens.
void prepareDataSources(const QStringList& connectionStrings);

} // namespace kuz
