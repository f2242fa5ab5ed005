#pragma once

#include "Query.h"
#include "TableFile.h"

#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>

namespace kuz {

// The name of one result set's file under --output-each: the database's name (after the
// server's and "_" when the run has several servers), then where in the script the result
// set came from, each part only when it tells something: ".b2" for batch 2 of a script of
// several batches, ".t3" for the third time of a "GO 3" batch, ".r2" for the batch's second
// result set (at that time); then ".csv". So a script of one SELECT gives
// "KUZ_A_2026.csv", and a name stays the same when a resume sends the batch again.
// Characters a file name cannot hold become "_", as in a workbook's name.
QString resultFileName(const QString& server, const QString& database, int batch, int time,
                       int result);

// --output-each for one send of a batch: every result set that has columns goes to a CSV file
// of its own in the folder (RFC 4180, UTF-8, caption row; see openTableFile), written as the
// rows come and moved into place when the result set ends, so that a failure in the middle of
// a result set leaves that file as it was. A file that cannot be written never stops the
// batch (what it changes would then be left half done): its failure is kept, the rest of the
// batch's rows are read and dropped, and the caller reports it once the batch has ended. The
// first result set can also go to another receiver (the database's rows for --collect).
class ResultFiles : public RowReceiver {
public:
    // batch, time: as resultFileName takes them (0 where the part is left out).
    ResultFiles(std::filesystem::path folder, QString server, QString database, int batch,
                int time);

    // The first result set goes there too.
    void alsoFirstTo(RowReceiver* receiver) { first_ = receiver; }

    void columns(const std::vector<ResultColumn>& columns) override;
    void row(const std::vector<FieldValue>& values) override;
    void endOfResult() override;

    // The files moved into place, in order.
    const QStringList& written() const { return written_; }
    // Why a file could not be written (the file and the system's reason); empty when all were.
    const QString& failure() const { return failure_; }

private:
    // Runs one write of the current file; a failure is kept and ends the file.
    void keep(const std::function<void()>& write);

    std::filesystem::path folder_;
    QString server_;
    QString database_;
    int batch_;
    int time_;
    int result_ = 1;
    RowReceiver* first_ = nullptr;
    bool toFirst_ = false;
    std::filesystem::path file_;
    std::unique_ptr<TableFile> table_;
    std::vector<ResultColumn> columns_; // of the result set being written
    QStringList written_;
    QString failure_;
};

} // namespace kuz
