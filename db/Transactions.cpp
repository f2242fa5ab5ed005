#include "Transactions.h"

#include "Connection.h"
#include "DbError.h"
#include "Query.h"

namespace kuz {

int openTransactionCount(Connection& connection) {
    Query count(connection, QStringLiteral("TransactionCount"));
    return openTransactionCount(count);
}

int openTransactionCount(Query& query) {
    query.setSql(QStringLiteral("SELECT @@TRANCOUNT"));
    query.open();
    const int open = query.eof() ? 0 : query.asInt(0, 0);
    query.close();
    return open;
}

void rollbackOpenTransactions(Connection& connection) {
    Query rollback(connection, QStringLiteral("TransactionRollback"));
    rollbackOpenTransactions(rollback);
}

void rollbackOpenTransactions(Query& query) {
    query.setSql(QStringLiteral("ROLLBACK TRANSACTION"));
    query.execute();
}

void commitOpenTransactions(Connection& connection) {
    Query commit(connection, QStringLiteral("TransactionCommit"));
    commitOpenTransactions(commit);
}

void commitOpenTransactions(Query& query) {
    for (int open = openTransactionCount(query); open > 0; --open) {
        query.setSql(QStringLiteral("COMMIT TRANSACTION"));
        query.execute();
    }
}

bool settleOpenTransactions(Connection& connection,
                            const std::function<OpenTransactionChoice(int count)>& ask) {
    if (!connection.isOpen())
        return true;
    Query query(connection, QStringLiteral("TransactionCount"));
    return settleOpenTransactions(query, ask);
}

bool settleOpenTransactions(Query& query,
                            const std::function<OpenTransactionChoice(int count)>& ask) {
    int open = 0;
    try {
        open = openTransactionCount(query);
    } catch (const DbError&) {
        // A connection too broken to answer cannot keep a transaction either (the server
        // rolls back with it); the close must not be refused for that.
        return true;
    }
    if (open == 0)
        return true;
    switch (ask(open)) {
    case OpenTransactionChoice::Commit:
        commitOpenTransactions(query);
        return true;
    case OpenTransactionChoice::RollBack:
        rollbackOpenTransactions(query);
        return true;
    case OpenTransactionChoice::KeepOpen:
        break;
    }
    return false;
}

} // namespace kuz
