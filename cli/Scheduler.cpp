#include "Scheduler.h"

#include "ConsoleText.h"
#include "HeadlessTargets.h"
#include "JsonOutput.h"
#include "Stopwatch.h"

#include <algorithm>
#include <optional>

namespace kuz {

namespace {

DatabaseResult pending(const QString& server, const QString& database) {
    DatabaseResult r;
    r.server = server;
    r.database = database;
    return r;
}

// What the batch run tells of the steps: kept in the result, and in the journal.
class StepLog : public BatchObserver {
public:
    StepLog(DatabaseResult& result, BatchJournal* journal) : result_(result), journal_(journal) {}
    void stepStarting(const QString& database, BatchStep step) override {
        current = step;
        if (journal_ && step != BatchStep::Use)
            journal_->stepStarted(database, step);
    }
    void stepDone(const QString& database, BatchStep step) override {
        current.reset();
        if (step == BatchStep::Use)
            return;
        result_.done.push_back(step);
        if (journal_)
            journal_->stepEnded(database, step, true);
    }
    std::optional<BatchStep> current; // started and not done

private:
    DatabaseResult& result_;
    BatchJournal* journal_;
};

} // namespace

std::vector<BatchStep> plannedSteps(const BatchOptions& o) {
    std::vector<BatchStep> steps =
        batchSteps(writesDetail(o), writesSummary(o), !o.scriptFile.isEmpty());
    steps.erase(steps.begin()); // the USE is no step of its own
    return steps;
}

Scheduler::Scheduler(const QStringList& targets, const BatchWork& work, const BatchStreams& streams,
                     BatchJournal* journal, const JournalRecord* earlier,
                     ResultCollector* collector)
    : work_(work), streams_(streams), journal_(journal), earlier_(earlier), collector_(collector),
      spools_(static_cast<size_t>(targets.size())), planned_(plannedSteps(work.options)),
      sent_(static_cast<size_t>(targets.size())) {
    for (const QString& t : targets)
        results_.push_back(pending(work.server, t));
    for (const QString& t : targets)
        nameWidth_ = std::max(nameWidth_, t.size());
}

void Scheduler::work(Worker& worker) {
    for (;;) {
        size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || next_ >= results_.size())
                return;
            index = next_++;
            showProgress();
        }
        runOne(worker, index);
    }
}

bool Scheduler::takeEarlierRun(DatabaseResult& result, std::vector<BatchStep>& skip) const {
    if (!earlier_)
        return false;
    using State = JournalRecord::StepState;
    for (BatchStep step : planned_) {
        const State state = earlier_->state(result.database, step);
        if (state == State::Done) {
            skip.push_back(step);
            result.done.push_back(step);
        } else if (state == State::Started && step == BatchStep::Script &&
                   !work_.options.rerunUncertain) {
            // Started and never ended: it may have partly run. Only the user can tell.
            result.outcome = Outcome::Failed;
            result.uncertain = step;
            result.message = QStringLiteral(
                "the script started in an earlier run and did not end there: it may have partly "
                "run; look, then resume with --rerun-uncertain to run it again");
            return true;
        }
    }
    if (skip.size() == planned_.size()) {
        result.outcome = Outcome::Ok;
        result.message = QStringLiteral("done in an earlier run");
        return true;
    }
    return false;
}

void Scheduler::runOne(Worker& worker, size_t index) {
    DatabaseResult result = pending(results_[index].server, results_[index].database);
    std::vector<BatchStep> skip;
    if (takeEarlierRun(result, skip)) {
        finished(index, std::move(result), false);
        return;
    }
    QStringList* sent = work_.options.dryRun ? &sent_[index] : nullptr;
    BatchJournal* journal = work_.options.dryRun ? nullptr : journal_;
    const auto start = Clock::now();
    const int timeout = work_.options.timeoutSeconds;
    {
        std::lock_guard lock(mutex_);
        inFlight_.push_back({&worker, index, start + std::chrono::seconds(timeout)});
    }
    StepLog log(result, journal);
    std::optional<QString> failure;
    try {
        // The driver's own time-out backs up the cancel of cancelOverdue(): it also ends a
        // wait on a server that stopped answering altogether.
        worker.setTimeout(timeout > 0 ? timeout + 5 : 0);
        OneDatabaseTarget target(worker, work_, result, sent, skip);
        if (collector_) {
            spools_[index] = std::make_unique<RowSpool>();
            target.collectInto(spools_[index].get());
        }
        runBatch(target, &log);
        result.outcome = Outcome::Ok;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    result.seconds = secondsSince(start);

    bool interrupted = false, timedOut = false;
    {
        std::lock_guard lock(mutex_);
        const auto at = std::find_if(inFlight_.begin(), inFlight_.end(),
                                     [&](const InFlight& f) { return f.index == index; });
        timedOut = at->timedOut;
        inFlight_.erase(at);
        interrupted = interrupted_;
    }
    if (failure) {
        // A count for a database that failed would read as changes kept; a rolled-back
        // transaction kept none.
        result.rowsAffected = -1;
        const std::optional<BatchStep> step = log.current;
        // A script cut off by an interrupt or a time-out may have partly run, unless it ran in
        // kuzbatch's own transaction, which is rolled back. The journal then gets no end for
        // it, so a resume reports it instead of running it again.
        const bool cutOff = interrupted || timedOut;
        const bool rolledBack = work_.options.transaction && step == BatchStep::Script;
        const bool uncertain = cutOff && !rolledBack && step && step != BatchStep::Use;
        if (uncertain)
            result.uncertain = step;
        if (interrupted) {
            result.outcome = Outcome::Interrupted;
            result.message =
                step == BatchStep::Script ? (rolledBack ? QStringLiteral("the script was stopped "
                                                                         "and rolled back")
                                                        : QStringLiteral("the script may have "
                                                                         "partly run"))
                : step == BatchStep::Use
                    ? QStringLiteral("stopped before the script")
                    : QStringLiteral("stopped while writing the %1").arg(stepName(*step));
        } else {
            result.outcome = Outcome::Failed;
            result.message =
                timedOut
                    ? QStringLiteral("Timed out after %1 s: the work was cancelled%2")
                          .arg(timeout)
                          .arg(step != BatchStep::Script ? QString()
                               : rolledBack ? QStringLiteral("; the script was rolled back")
                                            : QStringLiteral("; the script may have partly run"))
                    : *failure;
        }
        if (journal && step && step != BatchStep::Use && !uncertain)
            journal->stepEnded(result.database, *step, false, result.message);
    }
    finished(index, std::move(result), failure.has_value());
}

void Scheduler::finished(size_t index, DatabaseResult result, bool stopsTheRun) {
    std::lock_guard lock(mutex_);
    results_[index] = std::move(result);
    ++finished_;
    if (work_.options.json) {
        // For a machine, each database as soon as it is known, whatever the order.
        clearProgress();
        const QByteArray json = databaseJson(results_[index]);
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), streams_.out);
    }
    if (stopsTheRun && !work_.options.keepGoing)
        stopped_ = true;
    printReady();
}

void Scheduler::interrupt() {
    std::lock_guard lock(mutex_);
    stopped_ = interrupted_ = true;
    for (const InFlight& f : inFlight_)
        f.worker->cancel();
}

void Scheduler::cancelOverdue() {
    const int timeout = work_.options.timeoutSeconds;
    if (timeout <= 0)
        return;
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (InFlight& f : inFlight_)
        if (!f.timedOut && now >= f.deadline) {
            f.timedOut = true;
            f.worker->cancel();
        }
}

const std::vector<DatabaseResult>& Scheduler::finish() {
    std::lock_guard lock(mutex_);
    for (DatabaseResult& r : results_)
        if (r.outcome == Outcome::Pending) {
            r.outcome = Outcome::NotReached;
            if (work_.options.json) {
                const QByteArray json = databaseJson(r);
                std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), streams_.out);
            }
        }
    printReady();
    clearProgress();
    return results_;
}

void Scheduler::printReady() {
    clearProgress();
    for (; printed_ < results_.size() && results_[printed_].outcome != Outcome::Pending;
         ++printed_) {
        collect(printed_);
        const DatabaseResult& r = results_[printed_];
        if (work_.options.json)
            continue; // printed as it finished
        if (work_.options.dryRun && r.outcome == Outcome::Ok) {
            QString block = QStringLiteral("-- ") + r.database + u'\n';
            for (const QString& statement : sent_[printed_])
                block += statement;
            write(streams_.out, block);
        } else {
            write(streams_.out, resultLine(r, nameWidth_) + u'\n');
        }
    }
    std::fflush(streams_.out);
    showProgress();
}

void Scheduler::collect(size_t index) {
    const std::unique_ptr<RowSpool> spool = std::move(spools_[index]);
    if (!collector_ || !collectFailure_.isEmpty())
        return;
    try {
        collector_->add(results_[index], spool.get());
    } catch (const std::exception& e) {
        // The table cannot be written on; the databases' work goes on, and the run ends
        // saying so.
        collectFailure_ = QString::fromUtf8(e.what());
    }
}

void Scheduler::showProgress() {
    if (!streams_.progress || finished_ >= results_.size() || next_ == 0)
        return;
    write(streams_.err, QStringLiteral("\r\x1b[K[%1/%2 done] %3")
                            .arg(finished_)
                            .arg(results_.size())
                            .arg(results_[next_ - 1].database));
    std::fflush(streams_.err);
}

void Scheduler::clearProgress() {
    if (!streams_.progress)
        return;
    write(streams_.err, QStringLiteral("\r\x1b[K"));
    std::fflush(streams_.err);
}

} // namespace kuz
