#pragma once

#include "BatchLedger.h"
#include "BatchRun.h"
#include "BatchWork.h"
#include "DbError.h"
#include "ReportCommand.h"
#include "Worker.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace kuz {

// The report commands' batch use, writing into the output folder. In a dry run (sent given)
// the statement is only written down.
class HeadlessReportTarget : public ReportTarget {
public:
    HeadlessReportTarget(Worker& worker, const BatchWork& work, DatabaseResult& result,
                         QStringList* sent)
        : worker_(worker), work_(work), result_(result), sent_(sent) {}

    void openAndExport(const QString& statement, const QString& fileSuffix) override;

private:
    Worker& worker_;
    const BatchWork& work_;
    DatabaseResult& result_;
    QStringList* sent_;
};

// The batch run's view of one database: the program's own batch run does the work, over a
// list holding this database alone, checked. In a dry run (sent given) every statement is only
// written down.
class OneDatabaseTarget : public BatchTarget {
public:
    // Steps in skip were done in an earlier run and are left out.
    OneDatabaseTarget(Worker& worker, const BatchWork& work, DatabaseResult& result,
                      QStringList* sent, std::vector<BatchStep> skip = {})
        : worker_(worker), work_(work), result_(result), sent_(sent),
          reports_(worker, work, result, sent), skip_(std::move(skip)) {}

    int itemCount() const override { return 1; }
    QString itemText(int) const override { return result_.database; }
    bool isChecked(int) const override { return !done_; }
    void uncheck(int) override { done_ = true; }
    bool hasScript() const override { return !work_.script.isEmpty() && !skips(BatchStep::Script); }
    QString scriptText() const override { return work_.script; }
    void runCommand(const QString& text) override;
    int openTransactions() override;
    void rollbackTransactions() override;
    bool detailBox() const override {
        return writesDetail(work_.options) && !skips(BatchStep::DetailReport);
    }
    bool summaryBox() const override {
        return writesSummary(work_.options) && !skips(BatchStep::SummaryReport);
    }
    void detailReport() override;
    void summaryReport() override;
    QString currentDatabase() const override { return worker_.connection().currentDatabase(); }

    bool done() const { return done_; }

private:
    bool skips(BatchStep step) const {
        return std::find(skip_.begin(), skip_.end(), step) != skip_.end();
    }

    Worker& worker_;
    const BatchWork& work_;
    DatabaseResult& result_;
    QStringList* sent_;
    HeadlessReportTarget reports_;
    std::vector<BatchStep> skip_;
    bool done_ = false;
};

} // namespace kuz
