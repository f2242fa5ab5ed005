/*
 * Sends each result set of one batch send to its own CSV file. columns opens the file and writes
 * the caption, row adds rows, and endOfResult commits the file and moves on to the next result
 * number. Every write goes through keep, which turns an exception into a kept failure and drops
 * the table, so later calls write nothing more.
 */
#include "ResultFiles.h"

#include "AssetSheet.h"

#include <utility>

namespace kuz {

QString resultFileName(const QString& server, const QString& database, int batch, int time,
                       int result) {
    // For example server "db1", database "KUZ_A", batch 2, time 0 and result 1 give
    // "db1_KUZ_A.b2.csv"; workbookPath with an empty folder returns only the file name.
    QString name = server.isEmpty() ? database : server + u'_' + database;
    if (batch > 0)
        name += QStringLiteral(".b%1").arg(batch);
    if (time > 0)
        name += QStringLiteral(".t%1").arg(time);
    if (result > 1)
        name += QStringLiteral(".r%1").arg(result);
    return QString::fromStdString(workbookPath({}, name, QStringLiteral(".csv")).string());
}

ResultFiles::ResultFiles(std::filesystem::path folder, QString server, QString database, int batch,
                         int time)
    : folder_(std::move(folder)), server_(std::move(server)), database_(std::move(database)),
      batch_(batch), time_(time) {}

void ResultFiles::columns(const std::vector<ResultColumn>& columns) {
    // The first receiver gets only the first result set, because endOfResult clears first_
    // afterwards.
    toFirst_ = first_ != nullptr;
    if (toFirst_)
        first_->columns(columns);
    // Once a write has failed, no later result set gets a file, though its rows still reach the
    // first receiver.
    if (!failure_.isEmpty())
        return;
    columns_ = columns;
    QStringList names;
    for (const ResultColumn& c : columns)
        names << c.name;
    file_ = folder_ / resultFileName(server_, database_, batch_, time_, result_).toStdString();
    keep([&] {
        table_ = openTableFile(file_);
        table_->caption(names);
    });
}

void ResultFiles::row(const std::vector<FieldValue>& values) {
    if (table_)
        keep([&] { table_->row(values, columns_); });
    if (toFirst_)
        first_->row(values);
}

void ResultFiles::endOfResult() {
    if (table_)
        keep([&] {
            table_->commit();
            written_ << QString::fromStdString(file_.string());
        });
    table_.reset();
    // The count goes up for every result set, failed or not, so file names follow each set's
    // position in the batch.
    ++result_;
    if (toFirst_) {
        first_->endOfResult();
        first_ = nullptr;
        toFirst_ = false;
    }
}

void ResultFiles::keep(const std::function<void()>& write) {
    try {
        write();
    } catch (const std::exception& e) {
        failure_ = QStringLiteral("the result set %1 could not be kept in %2: %3")
                       .arg(result_)
                       .arg(QString::fromStdString(file_.string()), QString::fromUtf8(e.what()));
        table_.reset(); // its temporary file goes, the file at the name stays as it was
    }
}

} // namespace kuz
