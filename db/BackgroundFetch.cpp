#include "BackgroundFetch.h"

#include "Query.h"

#include <QElapsedTimer>
#include <algorithm>

namespace kuz {

namespace {

// A slice never asks for fewer rows than a screenful nor more than a fetch of every row reads
// between two growths of its columns.
constexpr qsizetype fewestRows = 64;
constexpr qsizetype mostRows = 65536;

} // namespace

BackgroundFetch::BackgroundFetch(Query& query, QObject* parent) : QObject(parent), query_(query) {
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &BackgroundFetch::fetchSlice);
    connect(&query_.notifier(), &QueryNotifier::changed, this, &BackgroundFetch::schedule);
    schedule();
}

void BackgroundFetch::schedule() {
    if (query_.hasMoreRows() && !timer_.isActive())
        timer_.start();
}

void BackgroundFetch::fetchSlice() {
    if (!query_.hasMoreRows())
        return;
    QElapsedTimer clock;
    clock.start();
    try {
        query_.fetchMore(sliceRows_);
    } catch (const std::exception&) {
        return; // the query keeps the failure, and its window says it
    }
    const auto took = std::chrono::nanoseconds(clock.nsecsElapsed());
    if (took < sliceTime / 2)
        sliceRows_ = std::min(sliceRows_ * 2, mostRows);
    else if (took > sliceTime)
        sliceRows_ = std::max(sliceRows_ / 2, fewestRows);
    schedule();
}

} // namespace kuz
