#pragma once

#include "BatchJournal.h"
#include "BatchLedger.h"
#include "BatchWork.h"
#include "ResultCollector.h"
#include "Stopwatch.h"
#include "Worker.h"

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kuz {

// A database of the run: its server (an index into BatchWork::servers) and its name. One
// with a server error is not worked on: its server could not be reached (an empty name
// stands for every database of that server).
struct RunTarget {
    size_t server = 0;
    QString database;
    QString serverError;
};

// The run's shared state. Workers are connections, each to one server; threads take the next
// target whose server has a connection free, so the work is spread over the servers. Results
// are printed in target order as soon as every earlier one is known. With a journal, every step
// is logged as it starts and ends; with the record of an earlier run, its done steps (and kept
// batches) are left out.
class Scheduler {
public:
    Scheduler(const std::vector<RunTarget>& targets, const BatchWork& work,
              const BatchStreams& streams, BatchJournal* journal = nullptr,
              const JournalRecord* earlier = nullptr, ResultCollector* collector = nullptr);

    // Before the threads start: a connection to the server of that index. Every server with a
    // target to work on needs one.
    void addWorker(size_t server, Worker& worker);

    // Takes targets one after another until none is left or a failure stops the run; several
    // threads call it.
    void work();

    // From another thread (a signal): no new target is taken, the running statements are
    // cancelled, and the databases in flight are reported as interrupted.
    void interrupt();
    // From another thread, now and then: cancels the work that has run past --timeout, and
    // gives every cancel again to the work it was meant for (one may come just as a statement
    // starts, and the driver does not take one while a statement's text is being written).
    void cancelOverdue();
    // From another thread (a second signal), after interrupt(), when the process is to end at
    // once: the databases in flight are given up as interrupted (their script may have partly
    // run: nothing says how far it got), the rest as not reached, and every line not printed
    // yet is printed. Nothing is printed or changed after it. Gives every database's result.
    std::vector<DatabaseResult> abandon();

    // After the workers: whatever was never started is not reached.
    const std::vector<DatabaseResult>& finish();
    // Why the merged table of --collect could not be written; empty when it could.
    const QString& collectFailure() const { return collectFailure_; }
    // Why the journal could not be written, which stopped the run; empty when it could.
    const QString& journalFailure() const { return journalFailure_; }

private:
    // A database being worked on, for interrupt() and cancelOverdue().
    struct InFlight {
        Worker* worker;
        size_t index;
        Clock::time_point deadline;
        bool timedOut = false;
    };

    // The steps of an earlier run to leave out and where the script starts, and whether the
    // database needs no work at all.
    bool takeEarlierRun(DatabaseResult& result, std::vector<RunStep>& skip,
                        ScriptPoint& start) const;
    // Under the lock: the first target not taken whose server has a connection free.
    std::optional<size_t> nextTarget();
    // Under the lock: the first target of the server not taken yet, if any.
    std::optional<size_t> firstLeftOn(size_t server);
    // Under the lock: the target is worked on, or is not to be.
    void take(size_t index);
    void runOne(Worker& worker, size_t index);
    void finished(size_t index, DatabaseResult result, bool stopsTheRun);
    // A journal line could not be written: no new database is taken.
    void journalFailed(const QString& reason);
    // After the connection of a worker was lost: opens it again (a few tries, each with the
    // login time-out) and says so; false when it cannot.
    bool connectAgain(Worker& worker, size_t server);
    // A line of news on the error stream, under the progress line.
    void say(const QString& text);
    void printReady();
    // What a dry run prints for a database: the statements it would send, or why none.
    QString dryRunBlock(size_t index) const;
    // Puts a known database's rows into the merged table, in target order.
    void collect(size_t index);
    // "[3/40 done] KUZ_B_2026": how far the run is and the database last started (after its
    // server, with several).
    void showProgress();
    void clearProgress();

    const BatchWork& work_;
    const BatchStreams& streams_;
    BatchJournal* journal_;
    const JournalRecord* earlier_;
    ResultCollector* collector_;
    // With --collect: each database's rows to collect, until its turn comes in target order.
    std::vector<std::unique_ptr<RowSpool>> spools_;
    QString collectFailure_;
    QString journalFailure_;
    std::vector<RunStep> planned_;
    std::mutex mutex_;
    std::condition_variable freed_; // a connection came back, or the run stopped
    std::vector<DatabaseResult> results_;
    std::vector<size_t> serverOf_; // each target's server
    std::vector<bool> taken_;      // worked on, or not to be
    size_t untaken_ = 0;
    std::vector<std::vector<Worker*>> idle_; // each server's free connections
    std::vector<size_t> live_;               // each server's connections still usable
    std::vector<QStringList> sent_;          // in a dry run: each database's statements
    // Each server's targets in order, and the first of them that may not be taken yet: a
    // target is found without going over the thousands taken before it.
    std::vector<std::vector<size_t>> targetsOn_;
    std::vector<size_t> firstUntakenOn_;
    std::vector<InFlight> inFlight_;
    qsizetype nameWidth_ = 0, serverWidth_ = 0;
    size_t finished_ = 0, printed_ = 0;
    std::optional<size_t> lastStarted_;
    bool stopped_ = false;
    bool interrupted_ = false;
    bool abandoned_ = false;
};

// The steps (without the USE) that the options ask of each database.
std::vector<RunStep> plannedSteps(const BatchOptions& options);

} // namespace kuz
