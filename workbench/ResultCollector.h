#pragma once

#include "DatabaseResult.h"
#include "Query.h"
#include "TableFile.h"

#include <QDataStream>
#include <QStringList>
#include <QTemporaryFile>
#include <filesystem>
#include <memory>

namespace kuz {

// One database's rows of its script's first result set, kept in a temporary file (not in
// memory) until every database before it is merged: under --jobs, databases finish in any
// order, and the merged table keeps each database's rows together, in target order.
class RowSpool : public RowReceiver {
public:
    RowSpool();

    void columns(const std::vector<ResultColumn>& columns) override;
    void row(const std::vector<FieldValue>& values) override;

    // Whether a result set came at all (one without rows counts).
    bool hasResult() const { return hasResult_; }
    const QStringList& names() const { return names_; }
    qint64 rows() const { return rows_; }
    // Writes every row to the table, each after the values of prefix (of the columns
    // prefixColumns), each value by the type its own database gave its column.
    void copyTo(TableFile& table, const std::vector<FieldValue>& prefix,
                const std::vector<ResultColumn>& prefixColumns);

private:
    QTemporaryFile file_;
    QDataStream stream_;
    QStringList names_;
    std::vector<ResultColumn> columns_;
    bool hasResult_ = false;
    qint64 rows_ = 0;
};

// The rows of every database's first result set in one table, the database (and the server,
// with several) as the first columns: kuzbatch's --collect writes them to a file as the run
// goes and moves it into place at the end, the window holds them for its grid. A database
// whose columns are not those of the first database that gave a result is reported, not mixed
// in.
class ResultCollector {
public:
    // Into the file, by its extension (see openTableFile).
    ResultCollector(const std::filesystem::path& file, bool withServer);
    // Into a table of the caller's, which outlives the collector.
    ResultCollector(TableFile& table, bool withServer);

    // In target order, once a database is known: an ok one's rows go into the table, and the
    // result says how many, or why none. A failed database's rows are dropped.
    void add(DatabaseResult& result, RowSpool* spool);
    // Finishes the table (a file is moved into place).
    void commit();

    qint64 rows() const { return rows_; }
    int databases() const { return databases_; }
    const QStringList& notCollected() const { return notCollected_; }
    // The database whose columns the table has; empty before the first result.
    const QString& firstDatabase() const { return firstDatabase_; }

private:
    std::unique_ptr<TableFile> file_; // the table, when it is a file of the collector's own
    TableFile& table_;
    bool withServer_;
    QStringList names_;
    QString firstDatabase_;
    QStringList notCollected_;
    qint64 rows_ = 0;
    int databases_ = 0;
};

} // namespace kuz
