#pragma once

#include "BatchRun.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace kuz {

// The run log of --journal: one JSON object a line, appended and flushed to the disk (fsync)
// before the run goes on, so that it tells the truth even when kuzbatch itself is killed:
//   {"event":"run","targets":[…],"steps":["script","summary workbook"],"script":"fix.sql",…}
//   {"event":"start","database":"KUZ_A_2026","step":"script",…}
//   {"event":"end","database":"KUZ_A_2026","step":"script","outcome":"ok",…}
// A step with a start and no end may have partly run.
class BatchJournal {
public:
    // Opens the file for appending, creating it readable by its owner only, and holds it for
    // this run alone: a second run on the same journal (a resume while the first still goes, a
    // timer overlapping a run by hand) is refused instead of running the steps twice.
    explicit BatchJournal(const std::filesystem::path& file);
    ~BatchJournal();
    BatchJournal(const BatchJournal&) = delete;
    BatchJournal& operator=(const BatchJournal&) = delete;

    // settings: what makes the run the same run (server, script file, report year, output
    // folder, transaction), which a resume must match.
    void runStarted(const QStringList& targets, const std::vector<BatchStep>& steps,
                    const QJsonObject& settings, bool resumed);
    void stepStarted(const QString& database, BatchStep step);
    void stepEnded(const QString& database, BatchStep step, bool ok, const QString& message = {});

private:
    void append(const QByteArray& line);

    std::filesystem::path path_;
    int fd_ = -1;
    std::mutex mutex_;
};

// What a journal says, read back for --resume.
struct JournalRecord {
    enum class StepState { NotStarted, Started, Done, Failed };

    // Of the last new run logged; the resumes of it add to its steps.
    QStringList targets;
    std::vector<BatchStep> steps; // the steps each database gets
    QJsonObject settings;
    std::map<QString, std::map<BatchStep, StepState>> databases;

    StepState state(const QString& database, BatchStep step) const;
};

// The settings of the run that differ from the journal's, as "--year 2019 (the journal's:
// 2026)"; empty when the run may go on from the journal.
QStringList settingsThatDiffer(const JournalRecord& record, const QJsonObject& settings);

// Reads a journal; a last line cut off by a kill is passed over. Throws std::runtime_error
// with the file and line for anything else it cannot read.
JournalRecord readJournal(const std::filesystem::path& file);

// The step a journal names ("script", "detail workbook", "summary workbook").
std::optional<BatchStep> journalStep(const QString& name);

} // namespace kuz
