#pragma once

namespace kuz {

class Connection;

// The transactions open on the connection (@@TRANCOUNT), read through a statement of its own
// so that no query object's text or rows change.
int openTransactionCount(Connection& connection);

// Rolls back every open transaction of the connection; the server refuses it when none is open.
void rollbackOpenTransactions(Connection& connection);

} // namespace kuz
