#pragma once

// The account of a batch run in the window: an entry for every database checked as it starts,
// kept as kuzbatch keeps its per-database results, and the texts and files made of it.
#include "DatabaseResult.h"
#include "DatabaseRun.h"
#include "Query.h"

#include <QStringList>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace kuz {

// Built while a run goes, as its observer: a database's clock starts with its switch, and it is
// done when the run moves on to the next one or ends.
class RunRecord : public RunObserver {
public:
    // The databases checked as the run starts, in list order, none run yet.
    explicit RunRecord(const QStringList& databases);

    void stepStarting(const QString& database, RunStep step) override;
    void stepDone(const QString& database, RunStep step) override;

    // The entry of the database being worked on; null before the first.
    DatabaseResult* current();
    // The run has ended: every database it began is done, but for the one it stopped at with a
    // failure, which failed with its message. Those it did not get to stay not run.
    void end(const std::optional<QString>& failure = std::nullopt);

    const std::vector<DatabaseResult>& results() const { return results_; }
    // The whole run's time, once it has ended.
    double seconds() const { return seconds_; }

private:
    using Clock = std::chrono::steady_clock;
    void finishCurrent(Outcome outcome, const QString& message = {});

    std::vector<DatabaseResult> results_;
    std::optional<size_t> current_;
    Clock::time_point runStart_ = Clock::now();
    Clock::time_point databaseStart_;
    double seconds_ = 0;
};

// Whether something of the database's script may have been kept though it did not complete:
// sent again it would run twice, so the window's next run leaves the database alone.
bool mayHavePartlyRun(const DatabaseResult& result);

// The account's word for a database's outcome: "ok", "failed", "may have partly run" or
// "not run" (and kuzbatch's "interrupted", which the window never has).
QString accountOutcome(const DatabaseResult& result);

// The account's columns: the database, its outcome, its time, the rows the script changed and
// what the run said there (the failure, with the steps done and batches kept before it).
enum class AccountColumn { Database, Outcome, Time, RowsAffected, Message };
const QStringList& accountColumnCaptions();
// A cell as the account shows it: the time as "0.41 s", no rows when none were reported.
QString accountText(const DatabaseResult& result, AccountColumn column);
// A row as it is copied or saved: the seconds and the rows as numbers, the rows NULL when none
// were reported.
std::vector<FieldValue> accountValues(const DatabaseResult& result);

// "3 databases: 1 ok, 1 failed, 1 not run (0.52 s)", a database that may have partly run
// counted on its own.
QString accountSummary(const std::vector<DatabaseResult>& results, double seconds);
// The account as tab-separated lines, the captions first, for a spreadsheet or a mail.
QString accountTable(const std::vector<DatabaseResult>& results);
// The account as a CSV file (see openTableFile), written whole or not at all.
void saveAccount(const std::vector<DatabaseResult>& results, const std::filesystem::path& file);

} // namespace kuz
