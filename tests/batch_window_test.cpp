// The database run, the prepared statements and the table browser of the main window, against
// the stand-in; its log shows what the server received, in order.
#include "KuzApplication.h"
#include "MainWindow.h"
#include "Transactions.h"
#include "support/ConnectedWindow.h"
#include "support/ErrorBoxCatcher.h"
#include "support/MainWindowHelpers.h"
#include "support/RawOdbc.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

// A Qt test case run against a main window: the server is started once for the whole case, while
// init and cleanup open, connect and close a fresh window around each test, so marks, memo text
// and current database never carry over from one test to the next.
class BatchWindowTest : public QObject, public ConnectedWindow {
    Q_OBJECT

    const std::string y = std::to_string(thisYear());

    // The name the window lists for a company in the current year, as a QString for comparing with
    // the window's texts; for example db("ANKARA") in 2026 gives KUZ_ANKARA_2026, while y builds
    // the same names inside the std::string batch texts.
    QString db(const char* company) const {
        return QStringLiteral("KUZ_%1_%2").arg(QString::fromLatin1(company)).arg(thisYear());
    }

    // The batches the server received since a mark.
    std::vector<std::string> batchesSince(size_t mark) const {
        // Each test reads mark from batches().size() just before its action, so the slice holds
        // exactly what that action sent, in order; mark must not exceed the log's size.
        std::vector<std::string> all = server->batches();
        return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
    }

    // The database the list highlights; empty for none.
    QString highlighted() const {
        // Only a single selected item that is also the current item counts as highlighted; no
        // selection gives an empty string, and several selections, or one that is not current,
        // give a text no database name equals, so a comparison fails visibly.
        const QList<QListWidgetItem*> selected = databaseList(*window)->selectedItems();
        if (selected.size() != 1 || databaseList(*window)->currentItem() != selected.front())
            return selected.isEmpty() ? QString() : u"(several or not current)"_s;
        return selected.front()->text();
    }

    QStringList tables() const {
        QStringList out;
        // Column 0 of the table grid's model is read row by row, then sorted so that comparisons
        // do not depend on the order in which the server returned the names.
        QAbstractItemModel* m = gridView(*window, "DBGrid2")->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        out.sort();
        return out;
    }

private slots:
    void initTestCase() {
        startServer();
        RawConnection c(server->odbcString());
        // The extra database's name holds a blank and letters beyond ASCII, so USE must bracket
        // it; the tests that run a script over it rely on it not containing DEMHAR.
        RawStatement(c).run("CREATE DATABASE [KUZ_AÇIK ŞİRKET_" + y + "]");
    }
    void cleanupTestCase() { stopServer(); }

    void init() {
        openWindow();
        QVERIFY(connectWindow());
        // Later checks depend on this count of five, such as "check all" marking five items and
        // the status bar showing 5 when nothing is checked.
        QCOMPARE(databaseList(*window)->count(), 5);
    }

    void cleanup() { closeWindow(); }

    void theScriptRunsOnceInEachCheckedDatabaseInListOrder() {
        setMarks(*window, {db("ANKARA"), db("IZMIR")});
        window->memo().replace(QStringLiteral("UPDATE SABITLER SET SABITKONU = SABITKONU"));
        // Each log entry is the database the batch ran in, a tab, then the batch with its line
        // break written as the four characters \r\n, which is why the expected texts escape their
        // backslashes.
        const size_t mark = server->batches().size();
        press(button(*window, "BitBtn1"));
        // Before the first database the run asks whether a transaction of the user's is open,
        // and after each script whether the script left one open.
        const std::vector<std::string> expected = {
            "master\tSELECT @@TRANCOUNT\\r\\n",
            "master\tUSE [KUZ_ANKARA_" + y + "]\\r\\n",
            "KUZ_ANKARA_" + y + "\tUPDATE SABITLER SET SABITKONU = SABITKONU\\r\\n",
            "KUZ_ANKARA_" + y + "\tSELECT @@TRANCOUNT\\r\\n",
            "KUZ_ANKARA_" + y + "\tUSE [KUZ_IZMIR_" + y + "]\\r\\n",
            "KUZ_IZMIR_" + y + "\tUPDATE SABITLER SET SABITKONU = SABITKONU\\r\\n",
            "KUZ_IZMIR_" + y + "\tSELECT @@TRANCOUNT\\r\\n"};
        QCOMPARE(batchesSince(mark), expected);
        // A finished run clears every mark, and the status bar and the connection both end at the
        // last database in list order.
        QCOMPARE(checkedItems(*window), QStringList());
        QCOMPARE(window->statusText(), db("IZMIR"));
        QCOMPARE(window->connection().currentDatabase(), db("IZMIR"));
        QVERIFY(window->findChild<QProgressBar*>(QStringLiteral("BatchProgress"))->isHidden());
    }

    void aFailingDatabaseKeepsItsMarkAndTheNextPressResumesThere() {
        // The script fails where DEMHAR is missing: in the database with a blank in its name.
        const QString odd = QStringLiteral("KUZ_AÇIK ŞİRKET_%1").arg(thisYear());
        setMarks(*window, {db("ANKARA"), odd, db("KONYA")});
        window->memo().replace(QStringLiteral("SELECT COUNT(*) FROM DEMHAR"));
        ErrorBoxCatcher box;
        press(button(*window, "BitBtn1"));
        QTRY_COMPARE(box.count, 1);
        QCOMPARE(box.text, QStringLiteral("Invalid object name 'DEMHAR'."));
        // ANKARA finished, so its mark is cleared; the failing database and every one after it
        // keep theirs, so a second press starts over at the failure.
        QCOMPARE(checkedItems(*window), (QStringList{odd, db("KONYA")}));
        // The status bar names the last database whose script succeeded, while the connection
        // already stands in the failing one.
        QCOMPARE(window->statusText(), db("ANKARA"));
        QCOMPARE(window->connection().currentDatabase(), odd); // its USE succeeded

        window->memo().replace(QStringLiteral("SELECT 1"));
        const size_t mark = server->batches().size();
        press(button(*window, "BitBtn1"));
        QCOMPARE(checkedItems(*window), QStringList());
        // Index 0 is the opening TRANCOUNT check, so index 1 is the first USE of the resumed run,
        // which must name the database that failed.
        QVERIFY(batchesSince(mark).at(1).ends_with("\tUSE [KUZ_AÇIK ŞİRKET_" + y + "]\\r\\n"));
        QCOMPARE(window->statusText(), db("KONYA"));
    }

    // A transaction the script leaves open would be lost when the connection closes: the run
    // rolls it back and stops at that database, which keeps its mark.
    void aScriptThatLeavesATransactionOpenStopsTheRun() {
        setMarks(*window, {db("ANKARA"), db("IZMIR")});
        window->memo().replace(
            QStringLiteral("BEGIN TRAN\r\nUPDATE SABITLER SET SABITDEGER = N'AÇIK KALDI'"));
        ErrorBoxCatcher box;
        press(button(*window, "BitBtn1"));
        QTRY_COMPARE(box.count, 1);
        QCOMPARE(box.text, QStringLiteral("The script left a transaction open in %1; it was rolled "
                                          "back, and nothing the script did inside it was kept.")
                               .arg(db("ANKARA")));
        // Stopping at the first database leaves both marks in place, ANKARA's included, since its
        // work was rolled back.
        QCOMPARE(checkedItems(*window), (QStringList{db("ANKARA"), db("IZMIR")}));
        Query check(window->connection(), QStringLiteral("Check"));
        check.setSql(QStringLiteral("SELECT COUNT(*) AS N FROM SABITLER WHERE SABITDEGER = "
                                    "N'AÇIK KALDI'"));
        check.open();
        // The update inside the open transaction must be gone, and no transaction may remain on
        // the window's connection.
        QCOMPARE(check.asInt(0, 0), 0);
        QCOMPARE(openTransactionCount(window->connection()), 0);
    }

    void anEmptyMemoFailsAfterTheFirstUse() {
        setMarks(*window, {db("BURSA"), db("KONYA")});
        window->memo().clear();
        ErrorBoxCatcher box;
        const size_t mark = server->batches().size();
        press(button(*window, "BitBtn1"));
        QTRY_COMPARE(box.count, 1);
        QCOMPARE(box.text, QStringLiteral("ADOQuery1: Missing SQL property."));
        // The check for a transaction of the user's, the USE, and the check after the script.
        QCOMPARE(batchesSince(mark).size(), size_t(3));
        QVERIFY(batchesSince(mark).back().ends_with("SELECT @@TRANCOUNT\\r\\n"));
        QCOMPARE(checkedItems(*window), (QStringList{db("BURSA"), db("KONYA")}));
    }

    void thePreparedStatementsReplaceTheMemo() {
        ErrorBoxCatcher box;
        window->memo().replace(QStringLiteral("eski metin"));
        press(button(*window, "EFatSif"));
        // Pressing twice shows that the statement replaces the memo's text rather than being
        // appended to it.
        press(button(*window, "EFatSif"));
        QCOMPARE(window->memo().text(),
                 QStringLiteral("SELECT * FROM SABITLER WHERE SABITMODUL='22' AND "
                                "SABITKONU>='38' ORDER BY SABITKONU \r\n"));
        press(button(*window, "Button223"));
        QVERIFY(window->memo().text().contains(u"SABITMODUL='25' AND SABITKONU>='40'"_s));
        edit(*window, "Edit10")->setText(QStringLiteral("1001"));
        press(button(*window, "BitBtn2"));
        QVERIFY(window->memo().text().contains(u"MUHHARREFNO='1001' GROUP BY"_s));
        QVERIFY(window->memo().text().endsWith(u"MUHHARBATIPI \r\n"_s));
        // The voucher statement runs as written against the sample data.
        databaseList(*window)->setCurrentRow(0);
        setMarks(*window, {db("ANKARA")});
        QTest::mouseClick(
            databaseList(*window)->viewport(), Qt::LeftButton, {},
            databaseList(*window)->visualItemRect(databaseList(*window)->item(0)).center() +
                QPoint(20, 0));
        // Clicking the marked ANKARA row makes it the connection's database, so Button4 runs the
        // memo's voucher statement there; an empty box text means no error box appeared.
        press(button(*window, "Button4"));
        QCOMPARE(box.text, QString());
        QVERIFY(window->scriptQuery().isOpen());
        QVERIFY(window->scriptQuery().recordCount() > 0);
    }

    void clickingTheListSwitchesToEveryCheckedDatabaseAndListsTheTables() {
        setMarks(*window, {db("ANKARA"), db("BURSA")});
        const size_t mark = server->batches().size();
        QListWidget* list = databaseList(*window);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(4)).center() + QPoint(20, 0));
        const std::vector<std::string> sent = batchesSince(mark);
        QCOMPARE(sent.size(), size_t(3));
        QVERIFY(sent[0].ends_with("USE [KUZ_ANKARA_" + y + "]\\r\\n"));
        QVERIFY(sent[1].ends_with("USE [KUZ_BURSA_" + y + "]\\r\\n"));
        QVERIFY(sent[2].ends_with("select name from sys.tables Where name Like '%'\\r\\n"));
        QCOMPARE(window->statusText(), db("BURSA"));
        QCOMPARE(tables(), (QStringList{u"DEMHAR"_s, u"DEMKART"_s, u"MUHHAR"_s, u"SABITLER"_s}));

        edit(*window, "Edit9")->setText(QStringLiteral("DEM"));
        QCOMPARE(tables(), (QStringList{u"DEMHAR"_s, u"DEMKART"_s}));
        // The filter matches from the start of a name: DEM lists both DEM tables, and a leading %
        // lets it match inside a name, so %HAR finds DEMHAR and MUHHAR.
        edit(*window, "Edit9")->setText(QStringLiteral("%HAR"));
        QCOMPARE(tables(), (QStringList{u"DEMHAR"_s, u"MUHHAR"_s}));

        // A double click appends the SELECT line for the current table.
        window->memo().replace(QStringLiteral("-- tablolar"));
        gridView(*window, "DBGrid2")
            ->setCurrentIndex(gridView(*window, "DBGrid2")->model()->index(1, 0));
        // The row's name is read from the model, because the grid's row order is not the sorted
        // order returned by tables().
        const QString chosen = gridView(*window, "DBGrid2")->currentIndex().data().toString();
        window->selectFromTable();
        // When the memo already holds text, the new line follows a \r\n and ends with a blank,
        // without a line break after it.
        QCOMPARE(window->memo().text(), u"-- tablolar\r\nSELECT * FROM "_s + chosen + u' ');

        edit(*window, "Edit9")->setText(QStringLiteral("MUH"));
        window->memo().clear();
        window->selectFromTable();
        // With only MUHHAR left after filtering, the line names it; written into an empty memo,
        // the line comes out followed by \r\n.
        QCOMPARE(window->memo().text(), u"SELECT * FROM MUHHAR \r\n"_s);

        // An apostrophe is only text to the filter: nothing matches.
        edit(*window, "Edit9")->setText(QStringLiteral("a'"));
        // The apostrophe goes into the pattern as text and does not end the string, so no name
        // matches.
        QCOMPARE(tables(), QStringList());
        window->memo().clear();
        window->selectFromTable(); // an empty list: the empty name
        QCOMPARE(window->memo().text(), u"SELECT * FROM  \r\n"_s);
    }

    void aDoubleClickOnAClosedTableListAndARefusedUse() {
        ErrorBoxCatcher box;
        window->memo().clear();
        QTest::mouseDClick(gridView(*window, "DBGrid2")->viewport(), Qt::LeftButton);
        QTRY_COMPARE(box.count, 1);
        // Before any table list has been opened, a double click reports that the field is missing
        // and leaves the memo empty.
        QCOMPARE(box.text, QStringLiteral("ADOQuery3: Field 'name' not found."));
        QCOMPARE(window->memo().text(), QString());

        // A database that went away after the list was filled.
        RawConnection c(server->odbcString());
        RawStatement(c).run("CREATE DATABASE KUZ_GIDEN_" + y);
        press(button(*window, "Button2"));
        // Button2 fills the list while the database still exists; dropping it afterwards leaves a
        // listed name the server no longer has.
        RawStatement(c).run("DROP DATABASE KUZ_GIDEN_" + y);
        setMarks(*window, {db("ANKARA"), u"KUZ_GIDEN_"_s + QString::number(thisYear())});
        QListWidget* list = databaseList(*window);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center() + QPoint(20, 0));
        QTRY_COMPARE(box.count, 2);
        QVERIFY(box.text.startsWith(u"Database 'KUZ_GIDEN_"_s));
        QCOMPARE(window->statusText(), db("ANKARA"));
        // USE ANKARA succeeded before USE KUZ_GIDEN failed, so the status bar and the highlight
        // both stay at ANKARA, and the table list is never opened.
        QCOMPARE(highlighted(), db("ANKARA")); // where the failing USE left the connection
        QVERIFY(!window->tableListQuery().isOpen());
    }

    // A click makes the last checked database current; the highlight goes there from the row
    // clicked, so that it names what the status bar names.
    void theHighlightFollowsTheDatabaseMadeCurrent_data() {
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("current"); // empty: none, the status bar keeps the count
        QTest::newRow("the last of two checked")
            << QStringList{db("ANKARA"), db("BURSA")} << db("KONYA") << db("BURSA");
        QTest::newRow("a checked one clicked, not the last")
            << QStringList{db("ANKARA"), db("KONYA")} << db("ANKARA") << db("KONYA");
        // With nothing checked, no database is made current and the status bar keeps showing the
        // count of databases.
        QTest::newRow("none checked") << QStringList() << db("BURSA") << QString();
    }
    void theHighlightFollowsTheDatabaseMadeCurrent() {
        QFETCH(QStringList, checked);
        QFETCH(QString, clicked);
        QFETCH(QString, current);
        setMarks(*window, checked);
        QListWidget* list = databaseList(*window);
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {},
            list->visualItemRect(list->findItems(clicked, Qt::MatchExactly).front()).center() +
                QPoint(20, 0));
        QCOMPARE(highlighted(), current);
        // "5" is the count of listed databases that init checked.
        QCOMPARE(window->statusText(), current.isEmpty() ? u"5"_s : current);
    }

    // The list's context menu checks every database or none, and sends nothing.
    void theListsMenuChecksEveryDatabaseOrNone() {
        QListWidget* list = databaseList(*window);
        QCOMPARE(list->contextMenuPolicy(), Qt::ActionsContextMenu);
        QStringList entries;
        for (const QAction* action : list->actions())
            entries << action->text();
        // The two actions are, in this order, check every database and check none.
        QCOMPARE(entries, (QStringList{u"Tümünü İşaretle"_s, u"Hiçbirini İşaretleme"_s}));
        const size_t mark = server->batches().size();
        setMarks(*window, {db("BURSA")});
        list->actions().at(0)->trigger();
        QCOMPARE(checkedItems(*window).size(), 5);
        list->actions().at(1)->trigger();
        QCOMPARE(checkedItems(*window), QStringList());
        // Choosing "none" a second time, when nothing is checked, must also leave the marks empty.
        list->actions().at(1)->trigger();
        QCOMPARE(checkedItems(*window), QStringList());
        // Marking items through the menu must send nothing to the server.
        QCOMPARE(server->batches().size(), mark);
    }
};

int main(int argc, char** argv) {
    // The application object is created before the test object and is alive for the whole of
    // qExec, which also receives the command line so that QTest's own options apply.
    KuzApplication app(argc, argv);
    BatchWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "batch_window_test.moc"
