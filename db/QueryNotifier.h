#pragma once

#include <QObject>

namespace kuz {

// Tells views that a query opened or closed, so a grid over it is rebuilt or goes empty, and
// which of its rows an edit changed, inserted or removed.
class QueryNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
    void rowChanged(qsizetype row);
    void rowAboutToBeInserted(qsizetype row);
    void rowInserted();
    void rowAboutToBeRemoved(qsizetype row);
    void rowRemoved();
};

} // namespace kuz
