#pragma once

// What the main window's tests do to it as a user would.
#include "MainWindow.h"

#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <QTest>
#include <string>

namespace kuz::test {

// A click through the event loop, whose catch shows the error box.
inline void press(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// Fills the server, user and password boxes, as a user types them before "Bağlan".
inline void enterLogin(TAxFirm1& window, const std::string& address, const QString& password) {
    window.Edit1->setText(QString::fromStdString(address));
    window.Edit2->setText(QStringLiteral("sa"));
    window.Edit3->setText(password);
}

// Checks exactly the named databases of the list.
inline void setMarks(TAxFirm1& window, const QStringList& checked) {
    for (int i = 0; i < window.CheckListBox1->count(); ++i) {
        QListWidgetItem* item = window.CheckListBox1->item(i);
        item->setCheckState(checked.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
}

inline QStringList checkedItems(const TAxFirm1& window) {
    QStringList out;
    for (int i = 0; i < window.CheckListBox1->count(); ++i)
        if (window.CheckListBox1->item(i)->checkState() == Qt::Checked)
            out << window.CheckListBox1->item(i)->text();
    return out;
}

} // namespace kuz::test
