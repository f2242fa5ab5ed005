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

OpenTransactionChoice TransactionPrompt::ask(QWidget* parent, int count, Moment moment) {
    if (replacement())
        return replacement()(count);
    const QString open =
        count == 1
            ? QStringLiteral("A transaction is still open on the connection.")
            : QStringLiteral("%1 nested transactions are still open on the connection.").arg(count);
    const QString why =
        moment == Moment::Closing
            ? (count == 1 ? QStringLiteral("Closing the connection would roll it back.")
                          : QStringLiteral("Closing the connection would roll them back."))
            : QStringLiteral("The batch run does not start inside it: after the script, the "
                             "run would roll it back with everything it holds.");
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    open + QLatin1Char(' ') + why, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("TransactionPrompt"));
    box.setInformativeText(moment == Moment::Closing
                               ? QStringLiteral("Commit what the scripts changed, roll it back, "
                                                "or cancel and keep the connection open?")
                               : QStringLiteral("Commit what the scripts changed, roll it back, "
                                                "or cancel the batch run?"));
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
