#pragma once

#include "Transactions.h"

#include <functional>

class QWidget;

namespace kuz {

// The question asked when the connection is about to close with transactions open: commit
// them, roll them back, or keep the connection open. The asking goes through a replaceable
// function, so tests answer without a real box.
class TransactionPrompt {
public:
    using Asker = std::function<OpenTransactionChoice(int count)>;

    static OpenTransactionChoice ask(QWidget* parent, int count);
    // Replaces the real box; an empty function restores it.
    static void setAsker(Asker asker);
};

} // namespace kuz
