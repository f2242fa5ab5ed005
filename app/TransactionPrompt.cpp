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

OpenTransactionChoice TransactionPrompt::ask(QWidget* parent, int count, TransactionMoment moment) {
    if (replacement())
        return replacement()(count);
    const TransactionQuestion question = openTransactionQuestion(count, moment);
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), question.text,
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("TransactionPrompt"));
    box.setInformativeText(question.choices);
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
