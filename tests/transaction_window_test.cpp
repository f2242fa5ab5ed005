// A transaction a user opens with ExecSQL on purpose is not lost when the connection closes:
// disconnecting or closing the program asks whether to commit it, roll it back or keep the
// connection open.
#include "GridWindow.h"
#include "KuzApplication.h"
#include "MainWindow.h"
#include "TransactionPrompt.h"
#include "Transactions.h"
#include "support/ConnectedWindow.h"
#include "support/MainWindowHelpers.h"
#include "support/RawOdbc.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

Q_DECLARE_METATYPE(kuz::OpenTransactionChoice)

class TransactionWindowTest : public QObject, public ConnectedWindow {
    Q_OBJECT

    const std::string company = "KUZ_ANKARA_" + std::to_string(thisYear());

    // How many settings rows hold the value, seen from a connection of the test's own.
    std::string rowsHolding(const std::string& value) const {
        RawConnection c(server->odbcString());
        const auto results = RawStatement(c).run(
            "USE [" + company + "]\r\nSELECT COUNT(*) FROM SABITLER WHERE SABITDEGER = N'" + value +
            "'");
        return results.back().rows.at(0).at(0);
    }

    // How many settings rows a database run's script described with the value.
    std::string rowsDescribed(const std::string& value) const {
        RawConnection c(server->odbcString());
        const auto results = RawStatement(c).run(
            "USE [" + company + "]\r\nSELECT COUNT(*) FROM SABITLER WHERE SABITACIKLAMA = N'" +
            value + "'");
        return results.back().rows.at(0).at(0);
    }

    // ExecSQL of a script that opens a transaction and changes a row in it.
    void changeInATransaction(const QString& value) {
        window->memo().replace(QStringLiteral("USE [%1]\r\nBEGIN TRAN\r\nUPDATE SABITLER SET "
                                              "SABITDEGER = N'%2' WHERE SABITMODUL = 22")
                                   .arg(QString::fromStdString(company), value));
        press(button(*window, "Button3"));
        QCOMPARE(openTransactionCount(window->connection()), 1);
    }

private slots:
    void initTestCase() { startServer(); }
    void cleanupTestCase() { stopServer(); }

    void init() {
        openWindow();
        QVERIFY(connectWindow());
    }

    void cleanup() {
        TransactionPrompt::setAsker({});
        closeWindow();
    }

    void disconnectingAsksWhatToDoWithAnOpenTransaction_data() {
        QTest::addColumn<OpenTransactionChoice>("choice");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("kept");
        QTest::newRow("commit") << OpenTransactionChoice::Commit << false << true;
        QTest::newRow("roll back") << OpenTransactionChoice::RollBack << false << false;
        QTest::newRow("keep open") << OpenTransactionChoice::KeepOpen << true << false;
    }
    void disconnectingAsksWhatToDoWithAnOpenTransaction() {
        QFETCH(OpenTransactionChoice, choice);
        QFETCH(bool, connected);
        QFETCH(bool, kept);
        const QString value =
            QStringLiteral("İŞLEM-%1").arg(QString::fromLatin1(QTest::currentDataTag()));
        changeInATransaction(value);
        QList<int> asked;
        TransactionPrompt::setAsker([&](int count) {
            asked << count;
            return choice;
        });
        press(button(*window, "Button5"));
        QCOMPARE(asked, QList<int>{1});
        QCOMPARE(button(*window, "Button5")->text(),
                 connected ? QStringLiteral("Bağlandı") : QStringLiteral("Bağlan"));
        QCOMPARE(window->connection().isOpen(), connected);
        if (connected) // still open, and still the user's to end
            QCOMPARE(openTransactionCount(window->connection()), 1);
        // Only a committed change is seen from another connection.
        QCOMPARE(rowsHolding(value.toStdString()) != "0", kept);
    }

    // A database run (and a report, which runs its statement as one) takes a transaction open
    // after its script for the script's own and rolls it back: it asks first, and starts only
    // once the user's transaction is committed or rolled back.
    void aBatchRunAsksFirstAndNeverRollsBackTheUsersTransaction_data() {
        QTest::addColumn<OpenTransactionChoice>("choice");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("ran");
        QTest::newRow("commit") << OpenTransactionChoice::Commit << true << true;
        QTest::newRow("roll back") << OpenTransactionChoice::RollBack << false << true;
        QTest::newRow("cancel") << OpenTransactionChoice::KeepOpen << false << false;
    }
    void aBatchRunAsksFirstAndNeverRollsBackTheUsersTransaction() {
        QFETCH(OpenTransactionChoice, choice);
        QFETCH(bool, kept);
        QFETCH(bool, ran);
        const QString value =
            QStringLiteral("TOPLU-%1").arg(QString::fromLatin1(QTest::currentDataTag()));
        changeInATransaction(value);
        QList<int> asked;
        TransactionPrompt::setAsker([&](int count) {
            asked << count;
            return choice;
        });
        setMarks(*window, {QString::fromStdString(company)});
        window->memo().replace(
            QStringLiteral("UPDATE SABITLER SET SABITACIKLAMA = N'%1' WHERE SABITMODUL = 22")
                .arg(value));
        press(button(*window, "BitBtn1"));
        QCOMPARE(asked, QList<int>{1});
        QCOMPARE(rowsHolding(value.toStdString()) != "0", kept);
        QCOMPARE(rowsDescribed(value.toStdString()) != "0", ran);
        // Cancelled: nothing ran, the database keeps its mark and the transaction stays open.
        QCOMPARE(checkedItems(*window).size(), ran ? 0 : 1);
        QCOMPARE(openTransactionCount(window->connection()), ran ? 0 : 1);

        // The detail report with its box clear runs its statement as a database run: the same.
        if (!ran) {
            asked.clear();
            checkBox(*window, "CheckBox2")->setChecked(false);
            press(button(*window, "Button1"));
            QCOMPARE(asked, QList<int>{1});
            QCOMPARE(openTransactionCount(window->connection()), 1);
            QVERIFY(!window->gridWindow().isVisible());
        }
    }

    void closingTheProgramAsksToo() {
        changeInATransaction(u"KAPANIŞ"_s);
        TransactionPrompt::setAsker([](int) { return OpenTransactionChoice::KeepOpen; });
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        TransactionPrompt::setAsker([](int) { return OpenTransactionChoice::Commit; });
        QVERIFY(window->close());
        window.reset();
        QVERIFY(rowsHolding("KAPANIŞ") != "0");
    }

    void withoutATransactionNothingIsAsked() {
        int asked = 0;
        TransactionPrompt::setAsker([&](int) {
            ++asked;
            return OpenTransactionChoice::KeepOpen;
        });
        window->memo().replace(QStringLiteral("SELECT 1"));
        press(button(*window, "Button3"));
        press(button(*window, "Button5"));
        QCOMPARE(button(*window, "Button5")->text(), QStringLiteral("Bağlan"));
        QCOMPARE(asked, 0);
    }
};

int main(int argc, char** argv) {
    KuzApplication app(argc, argv);
    TransactionWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "transaction_window_test.moc"
