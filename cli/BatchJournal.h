#pragma once

#include "BatchOptions.h"
#include "DatabaseRun.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

namespace kuz {

// A database of a run: the server as the user named it, and the database's name.
struct JournalTarget {
    QString server;
    QString database;
    bool operator==(const JournalTarget&) const = default;
    bool operator<(const JournalTarget& other) const {
        return std::tie(server, database) < std::tie(other.server, other.database);
    }
};

// A line of the journal could not be written (a full disk, an I/O error): the run cannot keep
// its promise of a resume that repeats nothing, so it takes no new database.
class JournalWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The run log of --journal: one JSON object a line, written at once, so that it tells the truth
// even when kuzbatch itself is killed. A line that something is about to start ("run", "start",
// "checked") is on the disk (fsync) before the run goes on: a power cut cannot lose the record
// of a script that was sent. Lines written by several connections at once share one flush.
// The lines that tell of what is over ("batch", "end"), which a run writes by the thousand, are
// flushed together within 0.1 s (or with the next line that must be on the disk): a power cut
// in that time loses at most the last of them, which leaves the resume where losing the answer
// of the batch would (the script started and did not end: it may have partly run), never
// where it would send a kept batch again.
//   {"event":"run","targets":[{"server":"db1","database":"KUZ_A_2026"},…],
//    "unreached":["db2"],"selection":{"pattern":"KUZ_%_2026",…},"collect":"/srv/rows.xlsx",
//    "steps":["script","summary workbook"],"settings":{"servers":["db1","db2"],…},…}
//   {"event":"start","server":"db1","database":"KUZ_A_2026","step":"script",…}
//   {"event":"batch","server":"db1","database":"KUZ_A_2026","batch":2,"repeat":1,…}
//   {"event":"end","server":"db1","database":"KUZ_A_2026","step":"script","outcome":"ok",…}
//   {"event":"checked","server":"db1","database":"KUZ_A_2026","batch":2,"repeat":1,
//    "kept":true,…}
// A step with a start and no end may have partly run; a "batch" line says that a batch of the
// script was sent and kept (without --transaction), so a resume never sends it again. A
// "checked" line is what the user found of the batch that may have partly run: kept whole
// (the resume goes on after it) or not at all (the resume sends it again).
// Journals of a run over one server written before servers were logged (targets as names, no
// "server" in the lines) are read as that server's.
class BatchJournal {
public:
    // Opens the file for appending, creating it readable by its owner only unless it must
    // exist already (a resume), and holds it for this run alone: a second run on the same
    // journal (a resume while the first still goes, a timer overlapping a run by hand) is
    // refused instead of running the steps twice.
    explicit BatchJournal(const std::filesystem::path& file, bool mustExist = false);
    ~BatchJournal();
    BatchJournal(const BatchJournal&) = delete;
    BatchJournal& operator=(const BatchJournal&) = delete;

    // settings: what makes the run the same run (servers, script file, report year, output
    // folder, transaction), which a resume must match; selection: how the targets were chosen,
    // for the servers not reached (unreached), whose targets a resume lists.
    // collect: the table --collect writes (an absolute path), which a resume must not replace.
    void runStarted(const std::vector<JournalTarget>& targets, const QStringList& unreached,
                    const QJsonObject& selection, const std::vector<RunStep>& steps,
                    const QJsonObject& settings, bool resumed, const QString& collect = {});
    void stepStarted(const JournalTarget& target, RunStep step);
    // flushNow: on the disk before it returns, as a step's end that the user's finding made
    // (the run goes on with the resume command as soon as it is said); the end of a step that
    // ran shares the flush of the lines after it.
    void stepEnded(const JournalTarget& target, RunStep step, bool ok, const QString& message = {},
                   bool flushNow = false);
    void batchKept(const JournalTarget& target, ScriptPoint batch);
    void userChecked(const JournalTarget& target, ScriptPoint batch, bool kept);

private:
    // Writes the line; flushed to the disk before it returns, or (soon) by the flusher thread.
    void append(const QByteArray& line, bool flushNow = true);
    // Under the lock: returns once the lines up to the one given are on the disk. One thread
    // at a time calls fsync, for every line written before the call; the others wait for it,
    // and their lines written meanwhile share the next one. Throws JournalWriteError when a
    // flush failed.
    void flushThrough(std::unique_lock<std::mutex>& lock, std::uint64_t line);
    // The flusher thread: flushes lines written without a flush of their own within 0.1 s,
    // so that the lines of several batches share one flush.
    void flushLater(std::stop_token stop);

    std::filesystem::path path_;
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable_any written_; // a line that waits for the flusher
    std::condition_variable flushed_;     // an fsync has ended
    std::uint64_t linesWritten_ = 0;
    std::uint64_t linesFlushed_ = 0; // the lines up to this one are on the disk
    bool flushing_ = false;          // a thread is in fsync
    int flushError_ = 0;             // a flush's failure, reported by every later append
    std::jthread flusher_;
};

// What a journal says, read back for --resume.
struct JournalRecord {
    enum class StepState { NotStarted, Started, Done, Failed };

    struct Progress {
        std::map<RunStep, StepState> steps;
        std::optional<ScriptPoint> lastBatchKept;
    };

    // Of the last new run logged; the resumes of it add to its steps, and list the targets of
    // the servers it did not reach.
    std::vector<JournalTarget> targets;
    QStringList unreached;      // servers whose targets are not known yet
    QJsonObject selection;      // how targets are chosen: pattern, masters, databases
    QStringList collected;      // the tables of --collect the run and its resumes wrote
    std::vector<RunStep> steps; // the steps each database gets
    QJsonObject settings;
    std::map<JournalTarget, Progress> databases;

    StepState state(const JournalTarget& target, RunStep step) const;
    std::optional<ScriptPoint> lastBatchKept(const JournalTarget& target) const;
    // The targets logged for a server, in order.
    QStringList targetsOf(const QString& server) const;
};

// The settings of the run that differ from the journal's, as "--year 2019 (the journal's:
// 2026)"; empty when the run may go on from the journal.
QStringList settingsThatDiffer(const JournalRecord& record, const QJsonObject& settings);

// Reads a journal; a last line cut off by a kill is passed over. Throws std::runtime_error
// with the file and line, what is wrong and what to do, for anything else it cannot read.
JournalRecord readJournal(const std::filesystem::path& file);

// The step a journal names ("script", "detail workbook", "summary workbook").
std::optional<RunStep> journalStep(const QString& name);

} // namespace kuz
