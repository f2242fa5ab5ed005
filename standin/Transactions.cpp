// BEGIN/COMMIT/ROLLBACK/SAVE TRANSACTION with SQL Server's counting: only the outermost BEGIN
// starts a transaction and only the COMMIT that brings @@TRANCOUNT to 0 ends it, while a ROLLBACK
// always undoes everything. The transaction lives in the session's SQLite connection, so it
// lasts across the batches of one client and is rolled back when the client goes.
//
// SQL Server reads under READ COMMITTED: a statement that reads takes its shared locks only while
// it runs, so a transaction that has only read blocks no other connection's change, and sees
// each change committed before its next statement. A SQLite transaction would hold its shared
// lock from its first read to its end. So the SQLite transaction begins only at the first
// statement that changes data; the statements before it read outside of it, each on its own.
#include "Engine.h"

#include "Text.h"

#include <algorithm>
#include <iterator>
#include <sqlite3.h>

namespace standin {
namespace {

// [TRAN | TRANSACTION | WORK] [name | @variable] after BEGIN, COMMIT or ROLLBACK.
struct TransactionWords {
    bool ok = false;
    std::string name; // as written (names are case sensitive), empty when not given
};

TransactionWords readTransactionWords(const std::vector<const Token*>& w) {
    TransactionWords out;
    size_t i = 1;
    const bool begin = w[0]->isWord("BEGIN");
    const bool save = w[0]->isWord("SAVE");
    if (i < w.size() && (w[i]->isWord("TRAN") || w[i]->isWord("TRANSACTION"))) {
        ++i;
        if (i < w.size() && (w[i]->kind == Token::Word || w[i]->kind == Token::QuotedName ||
                             w[i]->kind == Token::Variable)) {
            out.name = w[i]->kind == Token::QuotedName ? w[i]->value : w[i]->text;
            ++i;
        }
        if (save && out.name.empty())
            return out;
        // BEGIN TRAN name WITH MARK is not read.
    } else if (!begin && i < w.size() && w[i]->isWord("WORK")) {
        ++i;
    } else if (begin || save) {
        return out; // BEGIN alone opens a block, not a transaction
    }
    out.ok = i == w.size();
    return out;
}

} // namespace

// Whether the statement is one of BEGIN TRAN, COMMIT, ROLLBACK, SET XACT_ABORT.
bool isTransactionStatement(const std::vector<const Token*>& w) {
    if (w.empty())
        return false;
    if (w[0]->isWord("BEGIN"))
        return w.size() > 1 && (w[1]->isWord("TRAN") || w[1]->isWord("TRANSACTION"));
    if (w[0]->isWord("COMMIT") || w[0]->isWord("ROLLBACK") || w[0]->isWord("SAVE"))
        return true;
    return w.size() > 1 && w[0]->isWord("SET") && w[1]->isWord("XACT_ABORT");
}

void Session::transactionStatement(const std::vector<const Token*>& w, ResultSink& sink) {
    if (w[0]->isWord("SET")) {
        if (w.size() != 3 || !(w[2]->isWord("ON") || w[2]->isWord("OFF")))
            throw syntaxErrorNear(w.size() > 2 ? w[2]->text : w[1]->text);
        xactAbort_ = w[2]->isWord("ON");
        sink.done(false, 0);
        return;
    }
    const TransactionWords words = readTransactionWords(w);
    if (!words.ok)
        throw syntaxErrorNear(w.back()->text);
    auto exec = [&](const char* sql) {
        if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw SqlError(50000, sqlite3_errmsg(db_.get()));
    };
    if (w[0]->isWord("SAVE")) {
        if (trancount_ == 0)
            throw SqlError(628,
                           "Cannot issue SAVE TRANSACTION when there is no active transaction.");
        // A SQLite savepoint of its own name: the same name may be saved twice.
        const std::string savepoint = "kuz_save_" + std::to_string(savepoints_.size() + 1);
        if (begun_)
            exec(("SAVEPOINT " + savepoint).c_str());
        savepoints_.emplace_back(words.name, savepoint);
    } else if (w[0]->isWord("BEGIN")) {
        if (trancount_ == 0) {
            ++transactionId_;
            transactionName_ = words.name;
            sink.transactionChanged(ResultSink::Transaction::Began, transactionId_);
        }
        ++trancount_;
    } else if (w[0]->isWord("COMMIT")) {
        if (trancount_ == 0)
            throw SqlError(
                3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
        if (trancount_ == 1) {
            if (begun_)
                exec("COMMIT");
            begun_ = false;
            savepoints_.clear();
            sink.transactionChanged(ResultSink::Transaction::Committed, transactionId_);
        }
        --trancount_;
    } else {
        if (trancount_ == 0)
            throw SqlError(
                3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
        // A savepoint's name rolls back to the latest savepoint of that name and leaves
        // @@TRANCOUNT as it is; the outermost transaction's name, or none, undoes everything.
        auto saved = std::find_if(savepoints_.rbegin(), savepoints_.rend(),
                                  [&](const auto& p) { return p.first == words.name; });
        if (!words.name.empty() && saved != savepoints_.rend()) {
            if (begun_)
                exec(("ROLLBACK TO " + saved->second).c_str());
            savepoints_.erase(saved.base(), savepoints_.end());
        } else if (!words.name.empty() && words.name != transactionName_) {
            throw SqlError(6401, "Cannot roll back " + words.name +
                                     ". No transaction or savepoint of that name was found.");
        } else {
            rollbackAll(&sink);
        }
    }
    sink.done(false, 0);
}

void Session::rollbackAll(ResultSink* sink) {
    if (trancount_ == 0)
        return;
    trancount_ = 0;
    savepoints_.clear();
    // SQLite may already have rolled back after a failure of its own (a full disk, a lock).
    if (begun_ && !sqlite3_get_autocommit(db_.get()))
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    begun_ = false;
    if (sink)
        sink->transactionChanged(ResultSink::Transaction::RolledBack, transactionId_);
}

void Session::beginChanges() {
    if (trancount_ == 0 || begun_)
        return;
    auto exec = [&](const std::string& sql) {
        if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw SqlError(50000, sqlite3_errmsg(db_.get()));
    };
    exec("BEGIN");
    begun_ = true;
    // The savepoints set so far all stand where the transaction began.
    for (const auto& saved : savepoints_)
        exec("SAVEPOINT " + saved.second);
}

// After a statement failed at run time. SQL Server ends only the statement for a broken
// constraint, a missing procedure or a COMMIT/ROLLBACK without a transaction, and the batch goes
// on; other errors end the batch. With XACT_ABORT ON every error ends the batch and the
// transaction. A transaction SQLite has given up on itself (a full disk, a lock) is over as well.
bool Session::afterRuntimeError(const SqlError& error, ResultSink& sink) {
    if (trancount_ > 0 && (xactAbort_ || (begun_ && sqlite3_get_autocommit(db_.get()))))
        rollbackAll(&sink);
    static const int statementOnly[] = {515, 547, 2601, 2627, 2812, 3902, 3903, 8115, 8134};
    const bool statementError = std::find(std::begin(statementOnly), std::end(statementOnly),
                                          error.number) != std::end(statementOnly);
    return statementError && !xactAbort_;
}

} // namespace standin
