#include "Transactions.h"

#include "Connection.h"
#include "DbError.h"
#include "Query.h"

namespace kuz {

int openTransactionCount(Connection& connection) {
    Query count(connection, QStringLiteral("TransactionCount"));
    count.setSql(QStringLiteral("SELECT @@TRANCOUNT"));
    count.open();
    return count.eof() ? 0 : count.asInt(0, 0);
}

void rollbackOpenTransactions(Connection& connection) {
    Query rollback(connection, QStringLiteral("TransactionRollback"));
    rollback.setSql(QStringLiteral("ROLLBACK TRANSACTION"));
    rollback.execute();
}

void commitOpenTransactions(Connection& connection) {
    Query commit(connection, QStringLiteral("TransactionCommit"));
    commit.setSql(QStringLiteral("COMMIT TRANSACTION"));
    for (int open = openTransactionCount(connection); open > 0; --open)
        commit.execute();
}

bool settleOpenTransactions(Connection& connection,
                            const std::function<OpenTransactionChoice(int count)>& ask) {
    if (!connection.isOpen())
        return true;
    int open = 0;
    try {
        open = openTransactionCount(connection);
    } catch (const DbError&) {
        // A connection too broken to answer cannot keep a transaction either (the server
        // rolls back with it); the close must not be refused for that.
        return true;
    }
    if (open == 0)
        return true;
    switch (ask(open)) {
    case OpenTransactionChoice::Commit:
        commitOpenTransactions(connection);
        return true;
    case OpenTransactionChoice::RollBack:
        rollbackOpenTransactions(connection);
        return true;
    case OpenTransactionChoice::KeepOpen:
        break;
    }
    return false;
}

} // namespace kuz
