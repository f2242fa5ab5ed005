#include "HeadlessTargets.h"

#include "AssetSheet.h"
#include "DbError.h"
#include "Query.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace kuz {

void HeadlessReportTarget::openAndExport(const QString& statement, const QString& fileSuffix,
                                         const std::vector<ReportColumn>& columns) {
    if (sent_) {
        *sent_ << batchText(statement) + QStringLiteral("GO\n");
        return;
    }
    worker_.beforeStatement();
    Query& report = worker_.report();
    report.setFields(declaredFields(columns));
    report.setSql(statement);
    worker_.connection().open();
    // With several servers a database of the same name on two of them would get the same
    // workbook, the second replacing the first: the server's name comes first.
    const QString database = worker_.connection().currentDatabase();
    const std::filesystem::path file = workbookPath(
        work_.outputDir, work_.servers.size() > 1 ? result_.server + u'_' + database : database,
        fileSuffix);
    streamAssetWorkbook(report, file, columns);
    result_.workbooks << QString::fromStdString(file.string());
}

QString beginScriptTransaction() {
    // XACT_ABORT ON: any error ends the batch and rolls the whole transaction back, so no
    // statement after a failed one runs outside it.
    return QStringLiteral("SET XACT_ABORT ON\r\nBEGIN TRANSACTION\r\n");
}

QString commitScriptTransaction() {
    return QStringLiteral("COMMIT TRANSACTION\r\n");
}

void OneDatabaseTarget::send(const QString& text) {
    if (sent_) {
        *sent_ << batchText(text) + QStringLiteral("GO\n");
        return;
    }
    worker_.beforeStatement();
    Query& q = worker_.script();
    q.setSql(text);
    q.execute();
}

int OneDatabaseTarget::transactionCount() {
    return sent_ ? 1 : worker_.openTransactions();
}

void OneDatabaseTarget::useDatabase(const QString& database) {
    send(useStatement(database));
}

void OneDatabaseTarget::runScript(const QString& /*text*/) {
    runBatches();
}

std::int64_t OneDatabaseTarget::sendBatch(const ScriptBatch& batch, size_t number, int from) {
    const int times = batch.repeat - from + 1;
    if (sent_) {
        *sent_ << batchText(batch.text) +
                      (times > 1 ? QStringLiteral("GO %1\n").arg(times) : QStringLiteral("GO\n"));
        return -1;
    }
    Query& q = worker_.script();
    std::int64_t rows = -1;
    // Without --transaction a send's work is kept once it ends with no transaction open (one
    // the script opened is rolled back when the script fails or leaves it open). For a script
    // of more than one send, where a resume starts is then moved past it.
    const bool track = !work_.options.transaction &&
                       (work_.batches.size() > 1 || work_.batches.front().repeat > 1);
    for (int i = from; i <= batch.repeat; ++i) {
        worker_.beforeStatement();
        q.setSql(batch.text);
        // With --output-each every result set goes to a file; the first of the script also
        // to --collect's rows.
        std::optional<ResultFiles> files;
        if (!work_.outputEach.empty()) {
            files.emplace(work_.outputEach, work_.servers.size() > 1 ? result_.server : QString(),
                          result_.database, work_.batches.size() > 1 ? static_cast<int>(number) : 0,
                          batch.repeat > 1 ? i : 0);
            if (collect_ && !collect_->hasResult())
                files->alsoFirstTo(collect_);
        }
        try {
            if (files)
                q.executeEveryResult(*files);
            else if (collect_ && !collect_->hasResult())
                q.execute(*collect_);
            else
                q.execute();
            if (files)
                result_.resultFiles << files->written();
        } catch (const DbError& e) {
            if (files)
                result_.resultFiles << files->written();
            const bool several = work_.batches.size() > 1 || batch.repeat > 1;
            QString failure = batchFailure(e, result_.database, batch, several ? number : 0, i);
            if (!work_.options.transaction)
                failure += kept_.judgeFailure(e, ScriptPoint{static_cast<int>(number), i},
                                              [this] { transactionCount(); });
            throw e.placedAs(failure.toStdString());
        }
        if (q.rowsAffected() >= 0)
            rows = std::max<std::int64_t>(rows, 0) + q.rowsAffected();
        if (track && countAfterSend(batch, number, i) == 0) {
            const ScriptPoint here{static_cast<int>(number), i};
            kept_.keep(here);
            if (batchKept_)
                batchKept_(here);
        }
        // The batch has ended as any other; only then is a result set's file that could not be
        // written reported, as the database's failure.
        if (files && !files->failure().isEmpty()) {
            const bool several = work_.batches.size() > 1 || batch.repeat > 1;
            throw std::runtime_error((QStringLiteral("%1: ").arg(result_.database) +
                                      (several ? QStringLiteral("batch %1 ran, but ").arg(number)
                                               : QStringLiteral("the script ran, but ")) +
                                      files->failure())
                                         .toStdString());
        }
    }
    return rows;
}

void OneDatabaseTarget::runBatches() {
    const std::vector<ScriptBatch>& batches = work_.batches;
    const bool transaction = work_.options.transaction;
    if (transaction)
        send(beginScriptTransaction());
    std::int64_t rows = -1;
    // Where a resume would start: after the sends whose work is kept (see sendBatch).
    if (!transaction)
        kept_.begin();
    int sentUpTo = 0; // the last batch sent, counted from 1
    try {
        for (size_t b = static_cast<size_t>(start_.batch - 1); b < batches.size(); ++b) {
            sentUpTo = static_cast<int>(b + 1);
            const int from = b + 1 == static_cast<size_t>(start_.batch) ? start_.repeat : 1;
            const std::int64_t changed = sendBatch(batches[b], b + 1, from);
            if (changed >= 0)
                rows = std::max<std::int64_t>(rows, 0) + changed;
            checkStillIn(b + 1, batches[b].firstLine);
            // A COMMIT or ROLLBACK of the script's own that ends kuzbatch's transaction would
            // leave the batches after it outside any: what they do could not be undone.
            if (transaction && transactionCount() == 0) {
                result_.uncertain = RunStep::Script; // nothing is left open to roll back
                throw std::runtime_error(
                    QStringLiteral("Batch %1 (line %2) ended the transaction kuzbatch opened "
                                   "with a COMMIT or ROLLBACK of its own; the batches after it "
                                   "were not run, and what ran before it may have been kept")
                        .arg(b + 1)
                        .arg(batches[b].firstLine)
                        .toStdString());
            }
        }
    } catch (const std::exception& failure) {
        if (!transaction) {
            kept_.end(true);
            throw;
        }
        const size_t last = std::min(batches.size(), static_cast<size_t>(sentUpTo));
        rethrowWithMessage(
            failure, endFailedTransaction(QString::fromUtf8(failure.what()), last).toStdString());
    }
    if (transaction)
        commitScript();
    // Short of the end only when the script left a transaction open, which fails it.
    kept_.end(false);
    result_.rowsAffected = rows;
    scriptEnded_ = true;
}

QString OneDatabaseTarget::endFailedTransaction(const QString& failure, size_t last) {
    // A COMMIT or ROLLBACK of the script's own may have ended kuzbatch's transaction, after
    // which statements ran on their own and were kept; XACT_ABORT rolls back the rest.
    bool endedByTheScript = false;
    for (size_t b = static_cast<size_t>(start_.batch - 1); b < last; ++b)
        endedByTheScript = endedByTheScript || mayEndATransaction(work_.batches[b].text);
    bool rolledBack = false, gone = false;
    try {
        if (transactionCount() > 0) {
            worker_.rollbackTransactions();
            rolledBack = true;
        }
    } catch (const std::exception&) {
        gone = true; // the connection is gone, and the server rolls back with it
    }
    if (result_.uncertain) // it said so already
        return failure;
    if (!endedByTheScript)
        return failure + QStringLiteral("; rolled back");
    result_.uncertain = RunStep::Script;
    QString text = failure + QStringLiteral("; the script may have partly run: it may have "
                                            "ended kuzbatch's transaction with a COMMIT or "
                                            "ROLLBACK of its own, after which what ran was kept");
    if (rolledBack || gone)
        text += QStringLiteral("; what was still open was rolled back");
    return text;
}

int OneDatabaseTarget::countAfterSend(const ScriptBatch& batch, size_t number, int time) {
    // A batch that cannot change how many transactions are open needs no look of its own: one
    // round trip instead of two for each of a script's many small batches.
    if (knownOpen_ && leavesTransactionsAsTheyWere(batch.text, scriptSetsImplicit_)) {
        clearAfterLastSend_ = *knownOpen_ == 0;
        return *knownOpen_;
    }
    knownOpen_.reset();
    try {
        const int open = transactionCount();
        clearAfterLastSend_ = open == 0;
        knownOpen_ = open;
        return open;
    } catch (const DbError& e) {
        // The send succeeded and the answer to the check was lost: what it did may be kept, or
        // rolled back with a transaction it left open. Sending it again could run it twice.
        kept_.markPartlyRun(ScriptPoint{static_cast<int>(number), time});
        const bool several = work_.batches.size() > 1 || batch.repeat > 1;
        throw std::runtime_error(
            batchFailure(e, result_.database, batch, several ? number : 0, time).toStdString());
    }
}

void OneDatabaseTarget::checkStillIn(size_t batch, int line) {
    if (sent_)
        return;
    // A USE in the script (scripts saved from SQL Server's tools often start with one) would
    // run the rest of it, in every target, in that other database.
    const QString now = worker_.connection().currentDatabase();
    if (now.compare(result_.database, Qt::CaseInsensitive) != 0)
        throw std::runtime_error(
            QStringLiteral("The script switched to %1 with USE (batch %2, from line %3): what "
                           "came after ran there, not in %4; take the USE out of the script")
                .arg(now)
                .arg(batch)
                .arg(line)
                .arg(result_.database)
                .toStdString());
}

void OneDatabaseTarget::commitScript() {
    if (transactionCount() != 1) {
        // The script opened a transaction of its own and left it open: nothing is kept.
        worker_.rollbackTransactions();
        throw std::runtime_error(openTransactionMessage(result_.database).toStdString());
    }
    try {
        send(commitScriptTransaction());
    } catch (const DbError& e) {
        if (e.connectionLost()) {
            // The server may have committed before the answer was lost: only a look can tell.
            result_.uncertain = RunStep::Script;
            throw e.placedAs(
                QStringLiteral("The connection to the server was lost while committing the "
                               "script's transaction in %1; the script may have been kept or "
                               "rolled back (%2)")
                    .arg(result_.database, QString::fromUtf8(e.what()))
                    .toStdString());
        }
        // A commit cancelled by a time-out or an interrupt, or failing otherwise, may have
        // been done before the answer came. Only a transaction still open says it was not;
        // with none open, XACT_ABORT's rollback and a commit look the same.
        bool stillOpen = false;
        try {
            stillOpen = transactionCount() > 0;
            if (stillOpen)
                worker_.rollbackTransactions();
        } catch (const std::exception&) {
            stillOpen = false; // no answer: as unsure as before
        }
        if (stillOpen)
            throw e.placedAs(QStringLiteral("The commit failed in %1: %2; rolled back")
                                 .arg(result_.database, QString::fromUtf8(e.what()))
                                 .toStdString());
        result_.uncertain = RunStep::Script;
        throw e.placedAs(QStringLiteral("The commit failed in %1: %2; the script may have been "
                                        "kept or rolled back")
                             .arg(result_.database, QString::fromUtf8(e.what()))
                             .toStdString());
    }
    committed_ = true;
}

int OneDatabaseTarget::openTransactions() {
    if (sent_)
        return 0;
    try {
        return worker_.openTransactions();
    } catch (const std::exception& failure) {
        // The script succeeded, and the check after it failed: its answer was lost, or it was
        // cancelled by a time-out or an interrupt. After kuzbatch's own commit, or a last send
        // after which none was open, everything is kept whatever the check says.
        if (scriptEnded_ && (committed_ || clearAfterLastSend_))
            return 0;
        const auto* e = dynamic_cast<const DbError*>(&failure);
        if (!scriptEnded_ || !e || !e->connectionLost())
            throw;
        // Otherwise a transaction the script left open has gone with the connection, and with
        // it what the script did inside it: it may have partly run.
        kept_.markPartlyRun(
            ScriptPoint{static_cast<int>(work_.batches.size()), work_.batches.back().repeat});
        throw;
    }
}

void OneDatabaseTarget::rollbackTransactions() {
    worker_.rollbackTransactions();
}

void OneDatabaseTarget::writeReport(const AssetReportKind& report) {
    runReportCommand(reports_, report, true, work_.year);
}

} // namespace kuz
