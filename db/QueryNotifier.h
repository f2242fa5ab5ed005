#pragma once

#include <QObject>

namespace kuz {

// Tells views that a query opened or closed, so a grid over it is rebuilt or goes empty, and
// which of its rows an edit changed, inserted or removed; for a result fetched in blocks, the
// rows each fetch appends and the fetch's end.
class QueryNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
    void rowChanged(qsizetype row);
    void rowAboutToBeInserted(qsizetype row);
    void rowInserted();
    void rowAboutToBeRemoved(qsizetype row);
    void rowRemoved();
    void rowsAboutToBeFetched(qsizetype first, qsizetype last);
    void rowsFetched();
    void fetchEnded();
};

} // namespace kuz
