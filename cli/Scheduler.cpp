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

// What the database run tells of the steps: kept in the result, and in the journal.
class StepLog : public RunObserver {
public:
    StepLog(DatabaseResult& result, BatchJournal* journal) : result_(result), journal_(journal) {}
    void stepStarting(const QString&, RunStep step) override {
        current = step;
        if (journal_ && step != RunStep::Use)
            journal_->stepStarted(target(), step);
    }
    void stepDone(const QString&, RunStep step) override {
        current.reset();
        if (step == RunStep::Use)
            return;
        result_.done.push_back(step);
        if (journal_)
            journal_->stepEnded(target(), step, true);
    }
    JournalTarget target() const { return {result_.server, result_.database}; }
    std::optional<RunStep> current; // started and not done

private:
    DatabaseResult& result_;
    BatchJournal* journal_;
};

} // namespace

std::vector<RunStep> plannedSteps(const BatchOptions& o) {
    std::vector<RunStep> steps = runSteps(o.reports, !o.scriptFile.isEmpty());
    steps.erase(steps.begin()); // the USE is no step of its own
    return steps;
}

Scheduler::Scheduler(const std::vector<RunTarget>& targets, const BatchWork& work,
                     const BatchStreams& streams, BatchJournal* journal,
                     const JournalRecord* earlier, ResultCollector* collector)
    : work_(work), streams_(streams), journal_(journal), earlier_(earlier), collector_(collector),
      spools_(collector ? targets.size() : 0), planned_(plannedSteps(work.options)),
      idle_(work.servers.size()), live_(work.servers.size()),
      sent_(work.options.dryRun ? targets.size() : 0), targetsOn_(work.servers.size()),
      firstUntakenOn_(work.servers.size()) {
    // Kept to the end for the lines and the summary: a run over many thousand databases holds
    // one entry for each, and no more room than that.
    results_.reserve(targets.size());
    taken_.reserve(targets.size());
    serverOf_.reserve(targets.size());
    for (const RunTarget& t : targets) {
        DatabaseResult r = pending(work.servers[t.server].name, t.database);
        if (!t.serverError.isEmpty()) {
            // Known at once, and for a machine told at once.
            r.outcome = Outcome::NotReached;
            r.message = t.serverError;
            ++finished_;
            if (work.options.json) {
                const QByteArray json = databaseJson(r);
                std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), streams_.out);
            }
        }
        taken_.push_back(!t.serverError.isEmpty());
        untaken_ += t.serverError.isEmpty() ? 1 : 0;
        targetsOn_[t.server].push_back(results_.size());
        serverOf_.push_back(t.server);
        nameWidth_ = std::max(nameWidth_, r.wholeServer() ? qsizetype(1) : r.database.size());
        if (work.servers.size() > 1)
            serverWidth_ = std::max(serverWidth_, r.server.size());
        results_.push_back(std::move(r));
    }
}

void Scheduler::addWorker(size_t server, Worker& worker) {
    std::lock_guard lock(mutex_);
    idle_[server].push_back(&worker);
    ++live_[server];
}

std::optional<size_t> Scheduler::firstLeftOn(size_t server) {
    const std::vector<size_t>& on = targetsOn_[server];
    size_t& first = firstUntakenOn_[server];
    while (first < on.size() && taken_[on[first]])
        ++first;
    return first < on.size() ? std::optional(on[first]) : std::nullopt;
}

std::optional<size_t> Scheduler::nextTarget() {
    std::optional<size_t> next;
    for (size_t server = 0; server < idle_.size(); ++server)
        if (!idle_[server].empty())
            if (const std::optional<size_t> first = firstLeftOn(server);
                first && (!next || *first < *next))
                next = first;
    return next;
}

void Scheduler::take(size_t index) {
    if (!taken_[index]) {
        taken_[index] = true;
        --untaken_;
    }
}

void Scheduler::work() {
    for (;;) {
        size_t index = 0;
        Worker* worker = nullptr;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (stopped_ || untaken_ == 0)
                    return;
                if (const std::optional<size_t> next = nextTarget()) {
                    index = *next;
                    break;
                }
                // Every target left is on a server whose connections are all busy.
                freed_.wait(lock);
            }
            take(index);
            worker = idle_[serverOf_[index]].back();
            idle_[serverOf_[index]].pop_back();
            lastStarted_ = index;
            showProgress();
        }
        runOne(*worker, index);
        const bool usable = !worker->connectionLost() || connectAgain(*worker, serverOf_[index]);
        {
            std::lock_guard lock(mutex_);
            if (usable)
                idle_[serverOf_[index]].push_back(worker);
            else if (--live_[serverOf_[index]] == 0)
                // No connection to that server is left: its databases are not reached.
                for (size_t i : targetsOn_[serverOf_[index]])
                    take(i);
        }
        freed_.notify_all();
    }
}

bool Scheduler::connectAgain(Worker& worker, size_t server) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || !firstLeftOn(server))
            return true; // nothing more to take: it is not used again
    }
    constexpr int tries = 3;
    QString error;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        worker.connection().close();
        try {
            worker.connection().open();
            say(QStringLiteral("kuzbatch: a connection to %1 was lost; it was opened again\n")
                    .arg(work_.servers[server].name));
            return true;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    say(QStringLiteral("kuzbatch: a connection to %1 was lost and could not be opened again "
                       "(%2 tries): %3; it takes no more databases\n")
            .arg(work_.servers[server].name)
            .arg(tries)
            .arg(QString(error).replace(u'\n', u' ')));
    return false;
}

void Scheduler::say(const QString& text) {
    std::lock_guard lock(mutex_);
    clearProgress();
    write(streams_.err, text);
    std::fflush(streams_.err);
    showProgress();
}

bool Scheduler::takeEarlierRun(DatabaseResult& result, std::vector<RunStep>& skip,
                               ScriptPoint& start) const {
    if (!earlier_)
        return false;
    using State = JournalRecord::StepState;
    const JournalTarget target{result.server, result.database};
    // Kept batches of a script that did not end done are never sent again.
    const std::optional<ScriptPoint> kept = earlier_->lastBatchKept(target);
    for (RunStep step : planned_) {
        const State state = earlier_->state(target, step);
        if (state == State::Done) {
            skip.push_back(step);
            result.done.push_back(step);
        } else if (state == State::Started && step == RunStep::Script &&
                   !work_.options.rerunUncertain) {
            // Started and never ended: it may have partly run. Only the user can tell.
            result.outcome = Outcome::Failed;
            result.uncertain = step;
            result.message =
                QStringLiteral("the script started in an earlier run and did not end there: it may "
                               "have partly "
                               "run%1; look, then resume with --rerun-uncertain to run it again%2")
                    .arg(kept ? QStringLiteral(" (its batches before %1 ran and were kept)")
                                    .arg(sendAfter(work_.batches, *kept).text())
                              : QString(),
                         kept ? QStringLiteral(" from there") : QString());
            return true;
        } else if (step == RunStep::Script && kept) {
            start = sendAfter(work_.batches, *kept);
            // Every batch was kept, and the script still failed (a USE in its last batch):
            // the last one is sent again, as the resume command would.
            if (static_cast<size_t>(start.batch) > work_.batches.size())
                start = *kept;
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
    std::vector<RunStep> skip;
    ScriptPoint from = work_.options.fromBatch;
    if (takeEarlierRun(result, skip, from)) {
        finished(index, std::move(result), false);
        return;
    }
    QStringList* sent = work_.options.dryRun ? &sent_[index] : nullptr;
    BatchJournal* journal = work_.options.dryRun ? nullptr : journal_;
    const auto start = Clock::now();
    const int timeout = work_.options.timeoutSeconds;
    {
        std::lock_guard lock(mutex_);
        const Clock::time_point deadline = start + std::chrono::seconds(timeout);
        inFlight_.push_back({&worker, index, deadline});
        worker.startWork(timeout > 0 ? std::optional(deadline) : std::nullopt);
        if (interrupted_) // taken just before the interrupt came
            worker.cancel();
    }
    StepLog log(result, journal);
    std::optional<QString> failure;
    try {
        OneDatabaseTarget target(worker, work_, result, sent, skip, from);
        if (journal)
            target.onBatchKept(
                [journal, &log](ScriptPoint batch) { journal->batchKept(log.target(), batch); });
        if (collector_) {
            spools_[index] = std::make_unique<RowSpool>();
            target.collectInto(spools_[index].get());
        }
        runOverDatabases(target, &log);
        result.outcome = Outcome::Ok;
    } catch (const JournalWriteError& e) {
        failure = QString::fromUtf8(e.what());
        journalFailed(*failure);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    result.seconds = secondsSince(start);

    bool interrupted = false, timedOut = false;
    {
        std::lock_guard lock(mutex_);
        const auto at = std::find_if(inFlight_.begin(), inFlight_.end(),
                                     [&](const InFlight& f) { return f.index == index; });
        // Past its deadline, the work stops at its next statement, also before the watch
        // thread has seen it.
        timedOut = at->timedOut || (timeout > 0 && Clock::now() >= at->deadline);
        inFlight_.erase(at);
        interrupted = interrupted_;
    }
    if (failure) {
        // A count for a database that failed would read as changes kept; a rolled-back
        // transaction kept none.
        result.rowsAffected = -1;
        const std::optional<RunStep> step = log.current;
        // A script cut off by an interrupt or a time-out may have partly run, unless it ran in
        // kuzbatch's own transaction, which is rolled back. The journal then gets no end for
        // it, so a resume reports it instead of running it again.
        const bool cutOff = interrupted || timedOut;
        // Unless the commit itself was cut off: the script may then have been kept.
        const bool rolledBack = work_.options.transaction && step == RunStep::Script &&
                                result.uncertain != RunStep::Script;
        const bool uncertain = cutOff && !rolledBack && step && step != RunStep::Use;
        if (uncertain)
            result.uncertain = step;
        if (interrupted) {
            result.outcome = Outcome::Interrupted;
            result.message =
                step == RunStep::Script ? (rolledBack ? QStringLiteral("the script was stopped "
                                                                       "and rolled back")
                                                      : QStringLiteral("the script may have "
                                                                       "partly run"))
                : step == RunStep::Use
                    ? QStringLiteral("stopped before the script")
                    : QStringLiteral("stopped while writing the %1").arg(stepName(*step));
        } else {
            result.outcome = Outcome::Failed;
            result.message =
                timedOut
                    ? QStringLiteral("Timed out after %1 s: the work was cancelled%2")
                          .arg(timeout)
                          .arg(step != RunStep::Script ? QString()
                               : rolledBack ? QStringLiteral("; the script was rolled back")
                                            : QStringLiteral("; the script may have partly run"))
                    : *failure;
        }
        // A script that may have partly run (a batch that failed after statements of it may
        // have been kept) gets no end either: a resume leaves it to the user, or sends it
        // again from the first batch not kept with --rerun-uncertain.
        const bool partly = result.partlyRun || result.uncertain == RunStep::Script;
        if (journal && step && step != RunStep::Use && !uncertain && !partly) {
            try {
                journal->stepEnded(log.target(), *step, false, result.message);
            } catch (const JournalWriteError& e) {
                journalFailed(QString::fromUtf8(e.what()));
            }
        }
    }
    finished(index, std::move(result), failure.has_value());
}

void Scheduler::journalFailed(const QString& reason) {
    std::lock_guard lock(mutex_);
    if (journalFailure_.isEmpty())
        journalFailure_ = reason;
    stopped_ = true; // also with --keep-going: what a new database did could not be logged
    freed_.notify_all();
}

void Scheduler::finished(size_t index, DatabaseResult result, bool stopsTheRun) {
    std::lock_guard lock(mutex_);
    if (abandoned_)
        return; // its line was printed as interrupted, and the process is ending
    results_[index] = std::move(result);
    ++finished_;
    if (work_.options.json) {
        // For a machine, each database as soon as it is known, whatever the order.
        clearProgress();
        const QByteArray json = databaseJson(results_[index]);
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), streams_.out);
    }
    if (stopsTheRun && !work_.options.keepGoing) {
        stopped_ = true;
        freed_.notify_all();
    }
    printReady();
}

void Scheduler::interrupt() {
    std::lock_guard lock(mutex_);
    stopped_ = interrupted_ = true;
    for (const InFlight& f : inFlight_)
        f.worker->cancel();
    freed_.notify_all();
}

void Scheduler::cancelOverdue() {
    const int timeout = work_.options.timeoutSeconds;
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (InFlight& f : inFlight_) {
        if (timeout > 0 && !f.timedOut && now >= f.deadline) {
            f.timedOut = true;
            f.worker->cancel();
        }
        f.worker->cancelAgain();
    }
}

std::vector<DatabaseResult> Scheduler::abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = stopped_ = interrupted_ = true;
    const bool script = !work_.options.scriptFile.isEmpty();
    std::vector<size_t> told; // the databases given an outcome here
    for (const InFlight& f : inFlight_) {
        DatabaseResult& r = results_[f.index];
        r = pending(r.server, r.database);
        r.outcome = Outcome::Interrupted;
        if (script) {
            r.uncertain = RunStep::Script;
            r.message = QStringLiteral("the script may have partly run");
        } else {
            r.message = QStringLiteral("stopped while writing the workbooks");
        }
        told.push_back(f.index);
    }
    for (size_t i = 0; i < results_.size(); ++i)
        if (results_[i].outcome == Outcome::Pending) {
            results_[i].outcome = Outcome::NotReached;
            told.push_back(i);
        }
    if (work_.options.json)
        for (size_t i : told) {
            const QByteArray json = databaseJson(results_[i]);
            std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), streams_.out);
        }
    finished_ = results_.size();
    printReady();
    clearProgress();
    return results_;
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
        // Given up, the merged table is not written: the rows of a database in flight may
        // still be arriving.
        if (!abandoned_)
            collect(printed_);
        const DatabaseResult& r = results_[printed_];
        if (work_.options.json)
            continue; // printed as it finished
        if (work_.options.dryRun && !r.wholeServer())
            write(streams_.out, dryRunBlock(printed_));
        else {
            const QString line = resultLine(r, nameWidth_, serverWidth_) + u'\n';
            write(streams_.out, streams_.timestamps ? stampedLines(line) : line);
        }
    }
    std::fflush(streams_.out);
    showProgress();
}

QString Scheduler::dryRunBlock(size_t index) const {
    const DatabaseResult& r = results_[index];
    QString head = QStringLiteral("-- ");
    if (serverWidth_ > 0)
        head += r.server + QStringLiteral(": ");
    head += r.database;
    if (r.outcome == Outcome::Ok && r.message.isEmpty()) {
        // From a journal, the steps it would leave out.
        QStringList done;
        for (RunStep step : planned_)
            if (earlier_ &&
                earlier_->state({r.server, r.database}, step) == JournalRecord::StepState::Done)
                done << stepName(step);
        if (!done.isEmpty())
            head +=
                QStringLiteral(" (%1 done in an earlier run)").arg(done.join(QStringLiteral(", ")));
        else if (const std::optional<ScriptPoint> kept =
                     earlier_ ? earlier_->lastBatchKept({r.server, r.database}) : std::nullopt)
            head += QStringLiteral(" (from batch %1: the batches before it were kept in an "
                                   "earlier run)")
                        .arg(sendAfter(work_.batches, *kept).text());
        QString block = head + u'\n';
        for (const QString& statement : sent_[index])
            block += statement;
        return block;
    }
    // Done in an earlier run, or left alone (it may have partly run), or not reachable.
    return head + QStringLiteral(": nothing would be sent: ") +
           QString(r.message).replace(u'\n', u' ') + u'\n';
}

void Scheduler::collect(size_t index) {
    if (!collector_)
        return;
    const std::unique_ptr<RowSpool> spool = std::move(spools_[index]);
    if (!collectFailure_.isEmpty())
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
    if (!streams_.progress || finished_ >= results_.size() || !lastStarted_)
        return;
    write(streams_.err,
          QStringLiteral("\r\x1b[K[%1/%2 done] %3")
              .arg(finished_)
              .arg(results_.size())
              .arg(serverWidth_ > 0 ? results_[*lastStarted_].server + QStringLiteral(" ") +
                                          results_[*lastStarted_].database
                                    : results_[*lastStarted_].database));
    std::fflush(streams_.err);
}

void Scheduler::clearProgress() {
    if (!streams_.progress)
        return;
    write(streams_.err, QStringLiteral("\r\x1b[K"));
    std::fflush(streams_.err);
}

} // namespace kuz
