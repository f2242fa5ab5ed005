// The connect, disconnect and reload commands of the main window against the stand-in.
#include "KuzApplication.h"
#include "MainWindow.h"
#include "support/ConnectedWindow.h"
#include "support/ErrorBoxCatcher.h"
#include "support/MainWindowHelpers.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

// ConnectTest drives the main window through its buttons, edits and the database list. init gives
// each test a fresh window and cleanup closes it. The server from initTestCase is shared by every
// test in the class, while window, server and dir come from ConnectedWindow.
class ConnectTest : public QObject, public ConnectedWindow {
    Q_OBJECT

    const QString year = QString::number(thisYear());

    // Returns the database list in display order with one entry per item; an unchecked item gets a
    // trailing "-". This lets one QStringList comparison check names and check marks together,
    // e.g. {"KUZ_A", "KUZ_B-"} when only the second item is unchecked.
    QStringList listed() const {
        QStringList names;
        for (int i = 0; i < databaseList(*window)->count(); ++i) {
            QListWidgetItem* item = databaseList(*window)->item(i);
            names << item->text() + (item->checkState() == Qt::Checked ? QString() : u"-"_s);
        }
        return names;
    }

    // Fills the login boxes through enterLogin with this server's address and the given password,
    // so a test can try a login other than the window's own.
    void fillBoxes(const QString& password) { enterLogin(*window, server->address(), password); }

private slots:
    // The --login value is the exact user and password pair the last test types into Edit2 and
    // Edit3. The server refuses the list statement for databases under --deny, which the
    // refused-list test reaches with the pattern KUZ_DENIED%.
    void initTestCase() { startServer({"--login", "kuz:a;b=c\"d", "--deny", "KUZ_DENIED"}); }
    void cleanupTestCase() { stopServer(); }
    void init() { openWindow(); }
    void cleanup() { closeWindow(); }

    // With CheckBox1 set, the Button5 press lists the four databases matching KUZ_%_<year> in name
    // order and shows the count "4" in the status. After close, the settings file holds the
    // server's address with CRLF line ends. The server's last two batches are the list statement
    // and then the open-transaction check.
    void connectListsTheYearsCompaniesCheckedAndSavesTheSettings() {
        checkBox(*window, "CheckBox1")
            ->setChecked(true); // the default pattern never matches the masters
        press(button(*window, "Button5"));
        const QStringList expected = {u"KUZ_ANKARA_"_s + year, u"KUZ_BURSA_"_s + year,
                                      u"KUZ_IZMIR_"_s + year, u"KUZ_KONYA_"_s + year};
        QCOMPARE(listed(), expected);
        QCOMPARE(window->statusText(), QStringLiteral("4"));
        QCOMPARE(button(*window, "Button5")->text(), QStringLiteral("Bağlandı"));
        QVERIFY(window->close());
        QCOMPARE(readFile(*dir / "KUZUtilSQL.INI"),
                 "[MSSQL]\r\nYetkilendirme=SQL Server Yetkilendirmesi\r\nSunucu=" +
                     server->address() + "\r\nKullanici=sa\r\nParola=Kuz.2026!\r\nNO=2024\r\n");
        // The list statement, then, on close, the look for a transaction left open.
        const std::vector<std::string> batches = server->batches();
        // The log may hold other batches before these two, so they are taken from its end rather
        // than by position from the start.
        QVERIFY(batches.size() >= 2);
        QVERIFY(batches[batches.size() - 2].find(
                    "name like 'KUZ_%_" + std::to_string(thisYear()) +
                    "' and name NOT IN ('master','model','msdb','tempdb') ") != std::string::npos);
        // The server's log writes the line break as the text \r\n, hence the doubled backslashes
        // in the expected ending.
        QVERIFY(batches.back().ends_with("\tSELECT @@TRANCOUNT\\r\\n"));
    }

    // With Edit8 set to "%", neither KUZ_MASTER nor the system databases appear. While CheckBox1
    // is clear, KUZ_MASTER% gives a count of 0; once checked it lists the three masters. A pattern
    // holding an apostrophe must simply match nothing.
    void theMasterBoxDecidesWhetherTheMastersAreListed() {
        edit(*window, "Edit8")->setText(QStringLiteral("%"));
        press(button(*window, "Button5"));
        QVERIFY(!listed().contains(u"KUZ_MASTER"_s));
        for (const char* system : {"master", "model", "msdb", "tempdb"})
            QVERIFY(!listed().contains(QString::fromLatin1(system)));
        edit(*window, "Edit8")->setText(QStringLiteral("KUZ_MASTER%"));
        press(button(*window, "Button2"));
        QCOMPARE(window->statusText(), QStringLiteral("0"));
        checkBox(*window, "CheckBox1")->setChecked(true);
        press(button(*window, "Button2"));
        QCOMPARE(listed(), (QStringList{u"KUZ_MASTER"_s, u"KUZ_MASTERSB"_s, u"KUZ_MASTERV8"_s}));
        // An apostrophe in the pattern is only text.
        edit(*window, "Edit8")->setText(QStringLiteral("KUZ_'x"));
        press(button(*window, "Button2"));
        QCOMPARE(window->statusText(), QStringLiteral("0"));
    }

    // A wrong password brings exactly one error box carrying the server's own text. The button
    // keeps "Bağlan", the list stays empty and no settings file is created.
    void aRefusedLoginChangesNothing() {
        fillBoxes(QStringLiteral("wrong"));
        ErrorBoxCatcher box;
        press(button(*window, "Button5"));
        QTRY_COMPARE(box.count, 1);
        QCOMPARE(box.text, QStringLiteral("Login failed for user 'sa'."));
        QCOMPARE(button(*window, "Button5")->text(), QStringLiteral("Bağlan"));
        QCOMPARE(databaseList(*window)->count(), 0);
        QVERIFY(!std::filesystem::exists(*dir / "KUZUtilSQL.INI"));
    }

    // Pressing Button5 a second time disconnects but keeps all four items and the cleared check on
    // the second. Button2 then reopens with the last connection string and re-lists, checking the
    // item again, while the button still reads "Bağlan". A further connect must replace the items,
    // not append them: the count stays 4.
    void disconnectKeepsTheListAndReloadOpensAgain() {
        press(button(*window, "Button5"));
        databaseList(*window)->item(1)->setCheckState(Qt::Unchecked);
        press(button(*window, "Button5")); // disconnect
        QCOMPARE(button(*window, "Button5")->text(), QStringLiteral("Bağlan"));
        QVERIFY(!window->connection().isOpen());
        QCOMPARE(listed().size(), 4);
        QVERIFY(listed()[1].endsWith(u'-'));
        press(button(*window, "Button2")); // reload opens the connection with the last string
        QVERIFY(window->connection().isOpen());
        QCOMPARE(button(*window, "Button5")->text(), QStringLiteral("Bağlan"));
        QVERIFY(!listed()[1].endsWith(u'-'));
        // A second connect lists every database once.
        press(button(*window, "Button5"));
        QCOMPARE(listed().size(), 4);
        QCOMPARE(window->statusText(), QStringLiteral("4"));
    }

    // ImmutableFolder keeps dir from being written during this test, so saving the settings fails
    // after the login has succeeded. The connection stays open in master with the list empty.
    void aRefusedSettingsWriteLeavesTheConnectionOpenAndTheListEmpty() {
        ImmutableFolder locked(dir->path());
        ErrorBoxCatcher box;
        press(button(*window, "Button5"));
        QTRY_COMPARE(box.count, 1);
        QVERIFY(box.text.startsWith(u"Unable to write to "_s));
        QVERIFY(window->connection().isOpen());
        QCOMPARE(window->statusText(), QStringLiteral("master"));
        QCOMPARE(databaseList(*window)->count(), 0);
        QCOMPARE(button(*window, "Button5")->text(), QStringLiteral("Bağlan"));
    }

    // A connect whose list statement is refused still leaves the settings file written and the
    // list empty. A reload with a good pattern then fills four rows. A reload with the refused
    // pattern must leave zero rows, not the old four, which shows the list is cleared before the
    // statement runs.
    void aRefusedListStatementEndsConnectAndReloadWithAnEmptyList() {
        edit(*window, "Edit8")->setText(QStringLiteral("KUZ_DENIED%"));
        ErrorBoxCatcher box;
        press(button(*window, "Button5"));
        QTRY_COMPARE(box.count, 1);
        QVERIFY(box.text.startsWith(u"The SELECT permission was denied"_s));
        QVERIFY(window->connection().isOpen());
        QVERIFY(std::filesystem::exists(*dir / "KUZUtilSQL.INI")); // written before the list
        QCOMPARE(databaseList(*window)->count(), 0);
        QCOMPARE(button(*window, "Button5")->text(), QStringLiteral("Bağlan"));

        edit(*window, "Edit8")->setText(u"KUZ_%_"_s + year);
        press(button(*window, "Button2"));
        QCOMPARE(databaseList(*window)->count(), 4);
        edit(*window, "Edit8")->setText(QStringLiteral("KUZ_DENIED%"));
        press(button(*window, "Button2"));
        QTRY_COMPARE(box.count, 2);
        QCOMPARE(databaseList(*window)->count(), 0); // emptied before the statement ran
    }

    // With no connect yet, Button2 has only the local address to try. The error box must come
    // within 2.5 s, so the attempt may not wait out a long connect timeout.
    void reloadBeforeAnyConnectTriesTheLocalAddressAndFailsAtOnce() {
        ErrorBoxCatcher box;
        QElapsedTimer clock;
        clock.start();
        press(button(*window, "Button2"));
        QTRY_COMPARE(box.count, 1);
        // QVERIFY2 prints the elapsed milliseconds when the bound is missed.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!window->connection().isOpen());
        QCOMPARE(databaseList(*window)->count(), 0);
    }

    // The server accepts only the exact pair from --login, whose password holds ";", "=" and a
    // double quote. "Bağlandı" therefore shows these characters arrived unaltered.
    void aPasswordWithSeparatorsReachesTheServerAsTyped() {
        edit(*window, "Edit2")->setText(QStringLiteral("kuz"));
        edit(*window, "Edit3")->setText(QStringLiteral("a;b=c\"d"));
        press(button(*window, "Button5"));
        QCOMPARE(button(*window, "Button5")->text(), QStringLiteral("Bağlandı"));
    }
};

// KuzApplication must exist before the window is built. qExec runs the private slots in
// declaration order, with init and cleanup around each test slot.
int main(int argc, char** argv) {
    KuzApplication app(argc, argv);
    ConnectTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "connect_test.moc"
