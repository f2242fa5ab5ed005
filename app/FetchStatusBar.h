#pragma once

#include <QStatusBar>

class QLabel;
class QPushButton;

namespace kuz {

class BackgroundFetch;
class Query;

// What the status bar says of a query's rows: how many are shown, whether more are coming,
// and, when the fetch ended before the result did, why the rest is not shown. Empty for a
// closed query.
QString fetchStatusText(const Query& query);

// The status bar of a window over a query opened in blocks: it keeps the fetch going in the
// background (BackgroundFetch), says how far it is, and holds "Cancel", which stops it while
// rows are coming: the rows fetched so far stay shown. A fetch that fails shows the error box.
class FetchStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit FetchStatusBar(Query& query, QWidget* parent = nullptr);

private:
    void update();
    void ended();

    Query& query_;
    BackgroundFetch* fetch_ = nullptr;
    QLabel* text_ = nullptr;        // FetchStatusText: fetchStatusText of the query
    QPushButton* cancel_ = nullptr; // CancelFetch "Cancel": stops the fetch
};

} // namespace kuz
