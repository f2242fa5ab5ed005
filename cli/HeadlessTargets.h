#pragma once

#include "BatchFailure.h"
#include "BatchLedger.h"
#include "BatchWork.h"
#include "DatabaseRun.h"
#include "DbError.h"
#include "KeptSends.h"
#include "ReportCommand.h"
#include "ResultCollector.h"
#include "ResultFiles.h"
#include "Worker.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <vector>

namespace kuz {

// The report commands' use in a database run, writing into the output folder. In a dry run (sent
// given) the statement is only written down.
class HeadlessReportTarget : public ReportTarget {
public:
    HeadlessReportTarget(Worker& worker, const BatchWork& work, DatabaseResult& result,
                         QStringList* sent)
        : worker_(worker), work_(work), result_(result), sent_(sent) {}

    // Always without keeping the rows: there is no grid window.
    void openAndExport(const QString& statement, const QString& fileSuffix,
                       const std::vector<ReportColumn>& columns) override;

private:
    Worker& worker_;
    const BatchWork& work_;
    DatabaseResult& result_;
    QStringList* sent_;
};

// The database run's view of one database: the program's own database run does the work, over a
// list holding this database alone, checked. In a dry run (sent given) every statement is only
// written down.
class OneDatabaseTarget : public DatabaseRunTarget {
public:
    // Steps in skip were done in an earlier run and are left out; the script starts at start.
    OneDatabaseTarget(Worker& worker, const BatchWork& work, DatabaseResult& result,
                      QStringList* sent, std::vector<RunStep> skip = {}, ScriptPoint start = {})
        : worker_(worker), work_(work), result_(result), sent_(sent),
          reports_(worker, work, result, sent), skip_(std::move(skip)), start_(start),
          kept_(work.batches, result, start), scriptSetsImplicit_(work.setsImplicitTransactions) {}

    int itemCount() const override { return 1; }
    QString itemText(int) const override { return result_.database; }
    bool isChecked(int) const override { return !done_; }
    void uncheck(int) override { done_ = true; }
    bool hasScript() const override { return !work_.script.isEmpty() && !skips(RunStep::Script); }
    QString scriptText() const override { return work_.script; }
    void useDatabase(const QString& database) override;
    // The text is work's script, whose batches were split before the run.
    void runScript(const QString& text) override;
    int openTransactions() override;
    void rollbackTransactions() override;
    bool reportBox(const AssetReportKind& report) const override {
        return writesReport(work_.options, report) && !skips(reportStep(report));
    }
    void writeReport(const AssetReportKind& report) override;
    QString currentDatabase() const override { return worker_.connection().currentDatabase(); }

    bool done() const { return done_; }
    // With --collect: the rows of the script's first result set go here.
    void collectInto(RowSpool* spool) { collect_ = spool; }
    // Without --transaction, told of every time a batch was sent and succeeded (what it did
    // is kept), for the journal.
    void onBatchKept(std::function<void(ScriptPoint)> kept) { batchKept_ = std::move(kept); }

private:
    // The script's batches, one after another, in a transaction of kuzbatch's own with
    // --transaction.
    void runBatches();
    // Sends one batch of the script (its count times, from the time from), keeping track of
    // what is kept; a failure names the batch when the script has several.
    std::int64_t sendBatch(const ScriptBatch& batch, size_t number, int from);
    // The transactions open after a send of the batch that succeeded; a lost answer marks it
    // as partly run and throws the failure to report.
    int countAfterSend(const ScriptBatch& batch, size_t number, int time);
    // With --transaction, after a failure: rolls back what is open and says what became of
    // the work of the batches sent up to last (counted from 1).
    QString endFailedTransaction(const QString& failure, size_t last);
    // With --transaction: commits kuzbatch's transaction when it is the only one open, and
    // otherwise rolls back everything and fails.
    void commitScript();
    // Fails when the script has switched the connection to another database with USE.
    void checkStillIn(size_t batch, int line);
    // Sends a text of kuzbatch's own through the script query; a dry run writes it down.
    void send(const QString& text);
    int transactionCount();

    bool skips(RunStep step) const {
        return std::find(skip_.begin(), skip_.end(), step) != skip_.end();
    }

    Worker& worker_;
    const BatchWork& work_;
    DatabaseResult& result_;
    QStringList* sent_;
    HeadlessReportTarget reports_;
    std::vector<RunStep> skip_;
    ScriptPoint start_;
    KeptSends kept_; // without --transaction: what of the script's sends is kept
    std::function<void(ScriptPoint)> batchKept_;
    RowSpool* collect_ = nullptr;
    bool done_ = false;
    // The script went through without an error; after its last send no transaction was open;
    // kuzbatch's own transaction was committed.
    bool scriptEnded_ = false;
    bool clearAfterLastSend_ = false;
    bool committed_ = false;
    // The transactions open after the last send, as last seen or known from the text; none
    // before the first look.
    std::optional<int> knownOpen_;
    // Whether any batch of the script may turn implicit transactions on.
    bool scriptSetsImplicit_;
};

// What --transaction sends before a database's script, and after it when all went well.
QString beginScriptTransaction();
QString commitScriptTransaction();

} // namespace kuz
