#pragma once

#include "BatchLedger.h"
#include "BatchWork.h"
#include "Worker.h"

#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

namespace kuz {

// The run's shared state. Workers take the next target under the lock; results are printed in
// target order as soon as every earlier one is known.
class Scheduler {
public:
    Scheduler(const QStringList& targets, const BatchWork& work, const BatchStreams& streams);

    // Takes targets one after another until none is left or a failure stops the run; several
    // threads call it, each with its own worker.
    void work(Worker& worker);

    // After the workers: whatever was never started is not reached.
    const std::vector<DatabaseResult>& finish();

private:
    void printReady();
    // "[3/40 done] KUZ_B_2026": how far the run is and the database last started.
    void showProgress();
    void clearProgress();

    const BatchWork& work_;
    const BatchStreams& streams_;
    std::mutex mutex_;
    std::vector<DatabaseResult> results_;
    std::vector<QStringList> sent_;
    qsizetype nameWidth_ = 0;
    size_t next_ = 0, finished_ = 0, printed_ = 0;
    bool stopped_ = false;
};

} // namespace kuz
