#pragma once

// What the main window's tests do to it as a user would.
#include "MainWindow.h"
#include "support/Controls.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <string>

namespace kuz::test {

// The main window's controls by their design names: button(w, "Button5") is "Bağlan".
inline QPushButton* button(const QObject& window, const char* name) {
    return control<QPushButton>(window, name);
}
inline QLineEdit* edit(const QObject& window, const char* name) {
    return control<QLineEdit>(window, name);
}
inline QCheckBox* checkBox(const QObject& window, const char* name) {
    return control<QCheckBox>(window, name);
}
inline QTableView* gridView(const QObject& window, const char* name) {
    return control<QTableView>(window, name);
}
// CheckListBox1: the databases with their check marks.
inline QListWidget* databaseList(const MainWindow& window) {
    return control<QListWidget>(window, "CheckListBox1");
}

// A click through the event loop, whose catch shows the error box.
inline void press(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// Fills the server, user and password boxes, as a user types them before "Bağlan".
inline void enterLogin(MainWindow& window, const std::string& address, const QString& password) {
    edit(window, "Edit1")->setText(QString::fromStdString(address));
    edit(window, "Edit2")->setText(QStringLiteral("sa"));
    edit(window, "Edit3")->setText(password);
}

// Checks exactly the named databases of the list.
inline void setMarks(MainWindow& window, const QStringList& checked) {
    QListWidget* list = databaseList(window);
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        item->setCheckState(checked.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
}

inline QStringList checkedItems(const MainWindow& window) {
    const QListWidget* list = databaseList(window);
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

} // namespace kuz::test
