#include "HeadlessTargets.h"

#include "AssetSheet.h"
#include "DbError.h"
#include "Query.h"
#include "Transactions.h"

#include <filesystem>
#include <stdexcept>

namespace kuz {

void HeadlessReportTarget::openAndExport(const QString& statement, const QString& fileSuffix) {
    if (sent_) {
        *sent_ << batchText(statement);
        return;
    }
    Query& report = worker_.report();
    report.setSql(statement);
    report.open();
    std::filesystem::path written;
    exportAssetWorkbook(report, [&] {
        written = workbookPath(work_.outputDir, worker_.connection().currentDatabase(), fileSuffix);
        return written;
    });
    result_.workbooks << QString::fromStdString(written.string());
}

void OneDatabaseTarget::runCommand(const QString& text) {
    if (sent_) {
        *sent_ << batchText(text);
        return;
    }
    Query& q = worker_.script();
    q.setSql(text);
    q.execute();
    if (text == work_.script)
        result_.rowsAffected = q.rowsAffected();
}

int OneDatabaseTarget::openTransactions() {
    return sent_ ? 0 : openTransactionCount(worker_.connection());
}

void OneDatabaseTarget::rollbackTransactions() {
    rollbackOpenTransactions(worker_.connection());
}

void OneDatabaseTarget::detailReport() {
    runReportCommand(reports_, AssetReport::Detail, true, work_.year);
}

void OneDatabaseTarget::summaryReport() {
    runReportCommand(reports_, AssetReport::Summary, true, work_.year);
}

} // namespace kuz
