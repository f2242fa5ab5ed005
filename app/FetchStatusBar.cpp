/*
 * Shows how far a query's fetch has come and lets the user cancel it. The constructor makes the
 * BackgroundFetch a child of the bar, adds a label and a Cancel button, and connects each notifier
 * signal that changes the rows or the state to update. update rewrites the label and shows Cancel
 * only while the query has more rows. fetchEnded goes to ended, which also raises the error box
 * for a failed fetch, but only after the signal's handling has returned.
 */
#include "FetchStatusBar.h"

#include "BackgroundFetch.h"
#include "ErrorBox.h"
#include "Query.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace kuz {

namespace {

QString rowsText(qsizetype rows) {
    return rows == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(rows);
}

} // namespace

QString fetchStatusText(const Query& query) {
    if (!query.isOpen())
        return {};
    // The count is built once, ahead of the switch, so every state's text starts with "1 row" or
    // "N rows".
    const QString rows = rowsText(query.recordCount());
    switch (query.fetchState()) {
    case FetchState::Complete:
        return rows;
    case FetchState::Partial:
        return rows + QStringLiteral(" so far, more are coming");
    case FetchState::Cancelled:
        return rows + QStringLiteral(": the fetch was cancelled, the rest of the result is not "
                                     "shown");
    case FetchState::Limited:
        return rows + QStringLiteral(": the rest of the result is not shown, as holding it would "
                                     "take more than %1 MiB")
                          .arg(query.heldBytesLimit() >> 20);
    case FetchState::Failed:
        return rows + QStringLiteral(": the fetch failed, the rest of the result is not shown: ") +
               query.fetchFailure().section(u'\n', 0, 0);
    }
    // Reached only for a state that the switch does not name.
    return rows;
}

FetchStatusBar::FetchStatusBar(Query& query, QWidget* parent)
    : QStatusBar(parent), query_(query), fetch_(new BackgroundFetch(query, this)) {
    setObjectName(QStringLiteral("FetchStatus"));
    setSizeGripEnabled(false);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("FetchStatusText"));
    addWidget(text_, 1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("CancelFetch"));
    addPermanentWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, [this] { query_.cancelFetch(); });

    QueryNotifier* n = &query_.notifier();
    connect(n, &QueryNotifier::changed, this, &FetchStatusBar::update);
    connect(n, &QueryNotifier::rowsFetched, this, &FetchStatusBar::update);
    connect(n, &QueryNotifier::rowInserted, this, &FetchStatusBar::update);
    connect(n, &QueryNotifier::rowRemoved, this, &FetchStatusBar::update);
    connect(n, &QueryNotifier::fetchEnded, this, &FetchStatusBar::ended);
    // Fills the bar once before any signal arrives, for a query that is already open or closed.
    update();
}

void FetchStatusBar::update() {
    text_->setText(fetchStatusText(query_));
    cancel_->setVisible(query_.hasMoreRows());
}

void FetchStatusBar::ended() {
    update();
    if (query_.fetchState() != FetchState::Failed)
        return;
    // Not from inside the fetch, which may run in a view's or another command's handling.
    QTimer::singleShot(0, this, [message = query_.fetchFailure()] { showErrorBox(message); });
}

} // namespace kuz
