#pragma once

#include <functional>

namespace kuz {

class Connection;
class Query;

// The transactions open on the connection (@@TRANCOUNT), read through a statement of its own
// so that no query object's text or rows change.
int openTransactionCount(Connection& connection);
// The same through a query given for it (its text and rows are replaced), whose time-out and
// cancel then apply.
int openTransactionCount(Query& query);

// Rolls back every open transaction of the connection; the server refuses it when none is open.
void rollbackOpenTransactions(Connection& connection);
// The same through a query given for it (its text is replaced).
void rollbackOpenTransactions(Query& query);

// Commits every open transaction of the connection (one COMMIT for each level).
void commitOpenTransactions(Connection& connection);
// The same through a query given for it (its text is replaced).
void commitOpenTransactions(Query& query);

// What to do with the transactions a user left open when the connection is about to close:
// closing would roll them back without a word.
enum class OpenTransactionChoice { Commit, RollBack, KeepOpen };

// Before the connection closes (disconnect, the program's end): when transactions are open,
// asks what to do with them (ask gets their count) and does it. True when the connection may
// close; false when the user chose to keep them, and so the connection, open. A connection
// that is closed, or too broken to answer, has nothing to settle.
bool settleOpenTransactions(Connection& connection,
                            const std::function<OpenTransactionChoice(int count)>& ask);
// The same on an open connection, through a query given for it (its text is replaced), whose
// time-out then applies to every statement.
bool settleOpenTransactions(Query& query,
                            const std::function<OpenTransactionChoice(int count)>& ask);

} // namespace kuz
