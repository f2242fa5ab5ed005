#pragma once

#include "DatabaseRun.h"
#include "Transactions.h"

#include <functional>

class QWidget;

namespace kuz {

// The question asked when transactions are open as the connection is about to close, or as a
// database run is about to start (it would take them for its script's and roll them back): commit
// them, roll them back, or keep them open (the connection stays open, or the run does not
// start). The asking goes through a replaceable function, so tests answer without a real box.
class TransactionPrompt {
public:
    using Asker = std::function<OpenTransactionChoice(int count)>;
    static OpenTransactionChoice ask(QWidget* parent, int count,
                                     TransactionMoment moment = TransactionMoment::Closing);
    // Replaces the real box; an empty function restores it.
    static void setAsker(Asker asker);
};

} // namespace kuz
