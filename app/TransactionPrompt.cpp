#include "TransactionPrompt.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace kuz {

namespace {

TransactionPrompt::Asker& replacement() {
    static TransactionPrompt::Asker asker;
    return asker;
}

} // namespace

OpenTransactionChoice TransactionPrompt::ask(QWidget* parent, int count) {
    if (replacement())
        return replacement()(count);
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    count == 1 ? QStringLiteral("A transaction is still open on the connection. "
                                                "Closing the connection would roll it back.")
                               : QStringLiteral("%1 nested transactions are still open on the "
                                                "connection. Closing the connection would roll "
                                                "them back.")
                                     .arg(count),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("TransactionPrompt"));
    box.setInformativeText(QStringLiteral("Commit what the scripts changed, roll it back, or "
                                          "cancel and keep the connection open?"));
    QPushButton* commit = box.addButton(QStringLiteral("Commit"), QMessageBox::AcceptRole);
    QPushButton* rollback =
        box.addButton(QStringLiteral("Roll back"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    if (box.clickedButton() == commit)
        return OpenTransactionChoice::Commit;
    if (box.clickedButton() == rollback)
        return OpenTransactionChoice::RollBack;
    return OpenTransactionChoice::KeepOpen;
}

void TransactionPrompt::setAsker(Asker asker) {
    replacement() = std::move(asker);
}

} // namespace kuz
