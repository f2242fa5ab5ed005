#include "Scheduler.h"

#include "ConsoleText.h"
#include "HeadlessTargets.h"
#include "Stopwatch.h"

#include <algorithm>

namespace kuz {

namespace {

DatabaseResult pending(const QString& database) {
    DatabaseResult r;
    r.database = database;
    return r;
}

} // namespace

Scheduler::Scheduler(const QStringList& targets, const BatchWork& work, const BatchStreams& streams)
    : work_(work), streams_(streams), sent_(static_cast<size_t>(targets.size())) {
    for (const QString& t : targets)
        results_.push_back(pending(t));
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
        DatabaseResult result = pending(results_[index].database);
        QStringList* sent = work_.options.dryRun ? &sent_[index] : nullptr;
        const auto start = Clock::now();
        try {
            OneDatabaseTarget target(worker, work_, result, sent);
            runBatch(target);
            result.outcome = Outcome::Ok;
        } catch (const std::exception& e) {
            result.outcome = Outcome::Failed;
            result.message = QString::fromUtf8(e.what());
        }
        result.seconds = secondsSince(start);
        std::lock_guard lock(mutex_);
        results_[index] = std::move(result);
        ++finished_;
        if (results_[index].outcome == Outcome::Failed && !work_.options.keepGoing)
            stopped_ = true;
        printReady();
    }
}

const std::vector<DatabaseResult>& Scheduler::finish() {
    std::lock_guard lock(mutex_);
    for (DatabaseResult& r : results_)
        if (r.outcome == Outcome::Pending)
            r.outcome = Outcome::NotReached;
    printReady();
    clearProgress();
    return results_;
}

void Scheduler::printReady() {
    clearProgress();
    for (; printed_ < results_.size() && results_[printed_].outcome != Outcome::Pending;
         ++printed_) {
        const DatabaseResult& r = results_[printed_];
        if (work_.options.dryRun && r.outcome == Outcome::Ok) {
            QString block = QStringLiteral("-- ") + r.database + u'\n';
            for (const QString& statement : sent_[printed_])
                block += statement + QStringLiteral("GO\n");
            write(streams_.out, block);
        } else {
            write(streams_.out, resultLine(r, nameWidth_) + u'\n');
        }
    }
    std::fflush(streams_.out);
    showProgress();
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
