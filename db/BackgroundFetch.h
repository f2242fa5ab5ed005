#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace kuz {

class Query;

// Reads the rows an open query left on the server (Query::setOpenRows), a slice at a time from
// the event loop, so that a window over it shows its first rows at once and stays responsive
// while the rest come. A slice reads as many rows as fit about sliceTime, judged by the last
// slice; the fetch ends when the rows do, or when the query cancels, closes or fails (it keeps
// why, and its notifier says fetchEnded).
class BackgroundFetch : public QObject {
    Q_OBJECT
public:
    explicit BackgroundFetch(Query& query, QObject* parent = nullptr);

    static constexpr std::chrono::milliseconds sliceTime{10};

private:
    void schedule();
    void fetchSlice();

    Query& query_;
    QTimer timer_;
    qsizetype sliceRows_ = 256;
};

} // namespace kuz
