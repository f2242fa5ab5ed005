#pragma once

#include "BatchJournal.h"
#include "BatchLedger.h"
#include "BatchWork.h"
#include "ResultCollector.h"
#include "Stopwatch.h"
#include "Worker.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

namespace kuz {

// The run's shared state. Workers take the next target under the lock; results are printed in
// target order as soon as every earlier one is known. With a journal, every step is logged as it
// starts and ends; with the record of an earlier run, its done steps are left out.
class Scheduler {
public:
    Scheduler(const QStringList& targets, const BatchWork& work, const BatchStreams& streams,
              BatchJournal* journal = nullptr, const JournalRecord* earlier = nullptr,
              ResultCollector* collector = nullptr);

    // Takes targets one after another until none is left or a failure stops the run; several
    // threads call it, each with its own worker.
    void work(Worker& worker);

    // From another thread (a signal): no new target is taken, the running statements are
    // cancelled, and the databases in flight are reported as interrupted.
    void interrupt();
    // From another thread, now and then: cancels the work that has run past --timeout.
    void cancelOverdue();

    // After the workers: whatever was never started is not reached.
    const std::vector<DatabaseResult>& finish();
    // Why the merged table of --collect could not be written; empty when it could.
    const QString& collectFailure() const { return collectFailure_; }

private:
    // A database being worked on, for interrupt() and cancelOverdue().
    struct InFlight {
        Worker* worker;
        size_t index;
        Clock::time_point deadline;
        bool timedOut = false;
    };

    // The steps of an earlier run to leave out, and whether the database needs no work at all.
    bool takeEarlierRun(DatabaseResult& result, std::vector<BatchStep>& skip) const;
    void runOne(Worker& worker, size_t index);
    void finished(size_t index, DatabaseResult result, bool stopsTheRun);
    void printReady();
    // Puts a known database's rows into the merged table, in target order.
    void collect(size_t index);
    // "[3/40 done] KUZ_B_2026": how far the run is and the database last started.
    void showProgress();
    void clearProgress();

    const BatchWork& work_;
    const BatchStreams& streams_;
    BatchJournal* journal_;
    const JournalRecord* earlier_;
    ResultCollector* collector_;
    // Each database's rows to collect, until its turn comes in target order.
    std::vector<std::unique_ptr<RowSpool>> spools_;
    QString collectFailure_;
    std::vector<BatchStep> planned_;
    std::mutex mutex_;
    std::vector<DatabaseResult> results_;
    std::vector<QStringList> sent_;
    std::vector<InFlight> inFlight_;
    qsizetype nameWidth_ = 0;
    size_t next_ = 0, finished_ = 0, printed_ = 0;
    bool stopped_ = false;
    bool interrupted_ = false;
};

// The steps (without the USE) that the options ask of each database.
std::vector<BatchStep> plannedSteps(const BatchOptions& options);

} // namespace kuz
