#pragma once

// What a failed batch of a script is told as, and what its text says of what the failure left
// done: the window's runs and kuzbatch judge a failure by the same rules.

#include "DbError.h"
#include "ScriptBatches.h"

#include <QString>
#include <cstddef>

namespace kuz {

// The text of a failure of one batch of the script, as scriptFailure says it, with the line of
// the script file the server names, and the batch when the script has several (number counts
// from 1; 0 for a script of one batch) with its lines when the server names none.
// With a count ("GO 3"), the time that failed is named too ("batch 2, time 2 of 3").
QString batchFailure(const DbError& error, const QString& database, const ScriptBatch& batch,
                     size_t number, int time = 1);

// Whether a failure can only have come before any statement of the batch was done, so that
// sending it again is safe: a syntax error (the server runs none of a batch it cannot read), a
// batch of one statement, or an error that ends the batch (an unknown table or column) on the
// line where the batch's first statement starts. Judged from the text alone, so only a text
// that plainly holds one statement and cannot run others (no procedure call, loop or block)
// counts as one; a batch that runs other text (EXEC, sp_executesql) never counts.
bool failedOnTheFirstStatement(const QString& batchText, const DbError& error);
// Whether the text's first statement is BEGIN TRAN[SACTION], comments and blanks before it.
bool opensATransactionFirst(const QString& batchText);
// Whether the text may commit or roll back a transaction of its own (COMMIT or ROLLBACK
// anywhere in it, comments and strings included, so "EXEC ('COMMIT')" counts too).
bool mayEndATransaction(const QString& batchText);

// Whether the text may run text it does not show: a procedure (EXEC, or a procedure's name
// alone at the start of a batch) or dynamic SQL.
bool mayRunOtherText(const QString& batchText);

// Whether, once the text has run without an error, as many transactions are open as before it,
// so that no look is needed: it holds no word that begins, ends or names a transaction or a
// savepoint (BEGIN, COMMIT, ROLLBACK, SAVE, TRAN, TRANSACTION, comments and strings included),
// runs no other text, and no earlier batch may have turned implicit transactions on (with
// them, any INSERT opens one): scriptSetsImplicit says whether any batch of the script names
// IMPLICIT_TRANSACTIONS or ANSI_DEFAULTS.
bool leavesTransactionsAsTheyWere(const QString& batchText, bool scriptSetsImplicit);
bool setsImplicitTransactions(const QString& batchText);

} // namespace kuz
