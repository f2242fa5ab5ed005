#include "Transactions.h"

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

} // namespace kuz
