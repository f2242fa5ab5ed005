#pragma once

#include "Batch.h"
#include "Control.h"
#include "ExpressionTypes.h"
#include "SqlError.h"
#include "Values.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace standin {

// The data folder: one SQLite file per database. The four system databases are always there.
class Catalog {
public:
    struct Entry {
        std::string name;
        std::filesystem::path file;
        int dbid;
    };

    explicit Catalog(std::filesystem::path folder);

    // The database's own spelling, found without regard to letter case.
    std::optional<std::string> find(const std::string& name) const;
    std::filesystem::path fileFor(const std::string& name) const;
    // System databases first (master, tempdb, model, msdb), then the others by name.
    std::vector<Entry> list() const;
    void create(const std::string& name);
    void drop(const std::string& name);

private:
    std::filesystem::path folder_;
    mutable std::mutex mutex_;
};

// Receives what a batch produces, statement by statement, in order.
class ResultSink {
public:
    virtual ~ResultSink() = default;
    virtual void columns(const std::vector<Column>& columns) = 0;
    // Returns false when the client has cancelled: the statement stops there.
    virtual bool row(const std::vector<Value>& values) = 0;
    // The end of one statement; hasCount when it reports a row count.
    virtual void done(bool hasCount, std::int64_t count) = 0;
    virtual void error(const SqlError& error) = 0;
    virtual void info(int number, const std::string& message) = 0;
    virtual void databaseChanged(const std::string& from, const std::string& to) = 0;
    // The outermost transaction began, committed or rolled back: SQL Server tells a TDS 7.2+
    // client with the transaction's descriptor.
    enum class Transaction { Began, Committed, RolledBack };
    virtual void transactionChanged(Transaction, std::uint64_t /*descriptor*/) {}
    // Polled during long waits (WAITFOR).
    virtual bool cancelled() = 0;
};

// BEGIN TRAN, COMMIT, ROLLBACK, SAVE TRAN and SET XACT_ABORT, which Session::transactionStatement
// runs.
bool isTransactionStatement(const std::vector<const Token*>& words);

// One client's state: its current database and the SQLite connection to it.
class Session {
public:
    // Throws SqlError 4060 when the database does not exist.
    Session(Catalog& catalog, const std::string& database);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs every statement of the batch; the first failure ends the batch. A syntax error
    // anywhere in it fails the batch before any statement runs, as on SQL Server.
    void execute(const std::string& batch, ResultSink& sink);
    // The same for a batch with parameters, as sp_executesql runs it: each "@name" in the
    // batch stands for the value under its upper-case name, and a SET in the batch lasts only
    // until it ends.
    void execute(const std::string& batch, const std::map<std::string, Value>& parameters,
                 ResultSink& sink, const std::map<std::string, ColumnType>& parameterTypes = {});

    const std::string& database() const { return database_; }
    // @@TRANCOUNT: the BEGIN TRANSACTIONs not yet committed.
    int transactionCount() const { return trancount_; }
    // DB_ID(name): the database's number, as master.dbo.sysdatabases lists it.
    std::optional<int> databaseId(const std::string& name) const;
    // OBJECT_ID([database.][schema.]name[, type]): a table's or view's number, or nothing.
    std::optional<std::int64_t> objectId(const std::vector<std::string>& nameParts,
                                         const std::string& type);

private:
    struct SqliteCloser {
        void operator()(sqlite3* db) const;
    };

    void open(const std::string& name);
    void runStatement(const Statement& statement, ResultSink& sink);
    void runSql(const Statement& statement, ResultSink& sink);
    void bindParameters(sqlite3_stmt* statement);
    void use(const std::vector<const Token*>& words, ResultSink& sink);
    // types: the statement's typing, which rewrites its text concatenations and its exact
    // arithmetic; none for the syntax check before the batch runs.
    std::string translate(const Statement& statement, const StatementTypes* types = nullptr);
    void refreshCatalogViews();
    // The type of a parameter of the running sp_executesql call, by its upper-case name.
    std::optional<ColumnType> parameterType(const std::string& name) const;
    const std::map<std::string, ColumnType>& schemaColumns();
    // A table's columns in order, with their declared types, for the values stored into them.
    std::vector<TableColumn> tableColumns(const std::string& table);

    // Control.cpp
    struct Variable {
        ColumnType type;
        Value value;
    };
    bool runProgram(const std::vector<Instruction>& program, ResultSink& sink); // false: it ended
    bool runControlStatement(const Statement& statement, ResultSink& sink);
    void checkUse(const Statement& statement) const;
    void raiseError(const Statement& statement, ResultSink& sink);
    std::vector<std::vector<Value>> query(const Statement& statement, ResultSink& sink);
    const Value* variable(const std::string& name) const; // a parameter or a DECLAREd one
    void registerFunctions(sqlite3* db);
    static std::optional<std::int64_t> objectIdIn(sqlite3* db, const std::string& name,
                                                  const std::string& type);

    // Transactions.cpp
    void transactionStatement(const std::vector<const Token*>& words, ResultSink& sink);
    void rollbackAll(ResultSink* sink);
    // Begins the open transaction in SQLite, with its savepoints, before a statement that
    // changes data; nothing when none is open or it has begun.
    void beginChanges();
    // Whether the batch goes on after the statement failed with the error.
    bool afterRuntimeError(const SqlError& error, ResultSink& sink);

    Catalog& catalog_;
    std::string database_;
    std::unique_ptr<sqlite3, SqliteCloser> db_;
    bool nocount_ = false;
    const std::map<std::string, Value>* parameters_ = nullptr; // during a parameterized batch
    const std::map<std::string, ColumnType>* parameterTypes_ = nullptr; // their declared types
    bool needsDatabaseList_ = false;
    std::optional<std::map<std::string, ColumnType>> schemaColumns_;
    std::map<std::string, Variable> variables_; // of the running batch, by upper-case name
    std::int64_t rowCount_ = 0;                 // @@ROWCOUNT
    int trancount_ = 0;
    bool xactAbort_ = false;
    std::uint64_t transactionId_ = 0; // of the open transaction
    std::string transactionName_;     // its name, when BEGIN TRAN gave one
    // SAVE TRAN's savepoints, oldest first: the name given and SQLite's savepoint.
    std::vector<std::pair<std::string, std::string>> savepoints_;
    // Whether the open transaction has begun in SQLite: only at its first change (see
    // beginChanges), so that a transaction that has only read holds no lock.
    bool begun_ = false;
};

} // namespace standin
