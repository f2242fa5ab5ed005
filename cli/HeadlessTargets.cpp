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
    const bool script = text == work_.script;
    Query& q = worker_.script();
    q.setSql(text);
    try {
        q.execute();
    } catch (const DbError& e) {
        throw std::runtime_error(scriptFailure(e, result_.database, script).toStdString());
    }
    if (script)
        result_.rowsAffected = q.rowsAffected();
}

int OneDatabaseTarget::openTransactions() {
    return sent_ ? 0 : openTransactionCount(worker_.connection());
}

void OneDatabaseTarget::rollbackTransactions() {
    rollbackOpenTransactions(worker_.connection());
}

QString scriptFailure(const DbError& e, const QString& database, bool script) {
    const QString what = QString::fromUtf8(e.what());
    if (e.connectionLost())
        return script ? QStringLiteral("The connection to the server was lost while running the "
                                       "script in %1; the script may have partly run there (%2)")
                            .arg(database, what)
                      : QStringLiteral("The connection to the server was lost while switching "
                                       "to %1 (%2)")
                            .arg(database, what);
    if (script && e.line > 0)
        return QStringLiteral("%1 (line %2)").arg(what).arg(e.line);
    return what;
}

void OneDatabaseTarget::detailReport() {
    runReportCommand(reports_, AssetReport::Detail, true, work_.year);
}

void OneDatabaseTarget::summaryReport() {
    runReportCommand(reports_, AssetReport::Summary, true, work_.year);
}

} // namespace kuz
