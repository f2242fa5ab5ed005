// The rows of every checked database in one grid of the result window, against the stand-in:
// what the server received, what the grid shows, and what is said of the databases left out.
#include "CollectOverDatabases.h"
#include "CollectedTable.h"
#include "KuzApplication.h"
#include "MainWindow.h"
#include "ResultWindow.h"
#include "support/ConnectedWindow.h"
#include "support/ErrorBoxCatcher.h"
#include "support/MainWindowHelpers.h"
#include "support/RawOdbc.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QAction>
#include <QMenu>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

class MergedResultsWindowTest : public QObject, public ConnectedWindow {
    Q_OBJECT

    const std::string y = std::to_string(thisYear());

    static QString db(const char* company) {
        return QStringLiteral("KUZ_%1_%2").arg(QString::fromLatin1(company)).arg(thisYear());
    }

    std::vector<std::string> batchesSince(size_t mark) const {
        std::vector<std::string> all = server->batches();
        return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
    }

    QTableView* merged() const { return gridView(window->resultWindow(), "CollectedGrid"); }

    // A column of the merged grid, top to bottom, as its cells show it.
    QStringList mergedColumn(int column) const {
        const QAbstractItemModel* m = merged()->model();
        QStringList cells;
        for (int r = 0; r < m->rowCount(); ++r)
            cells << m->index(r, column).data().toString();
        return cells;
    }

    QStringList mergedTitles() const {
        const QAbstractItemModel* m = merged()->model();
        QStringList titles;
        for (int c = 0; c < m->columnCount(); ++c)
            titles << m->headerData(c, Qt::Horizontal).toString();
        return titles;
    }

    void openInChecked(const QString& script) {
        window->memo().replace(script);
        window->findChild<QAction*>(u"OpenInChecked"_s)->trigger();
    }

    // Each name as many times as given, one after another.
    static QStringList repeated(const std::vector<std::pair<QString, int>>& counts) {
        QStringList out;
        for (const auto& [name, times] : counts)
            for (int i = 0; i < times; ++i)
                out << name;
        return out;
    }

private slots:
    void initTestCase() {
        startServer();
        RawConnection c(server->odbcString());
        // KUZ_IZMIR's DEMKART has a column more; only KUZ_ANKARA and KUZ_KONYA have YOK.
        RawStatement(c).run("USE [KUZ_IZMIR_" + y + "]\r\nALTER TABLE DEMKART ADD FAZLA int");
        for (const char* company : {"ANKARA", "KONYA"})
            RawStatement(c).run("USE [KUZ_" + std::string(company) + "_" + y +
                                "]\r\nCREATE TABLE YOK (A int)");
    }
    void cleanupTestCase() { stopServer(); }

    void init() {
        openWindow();
        QVERIFY(connectWindow());
    }
    void cleanup() { closeWindow(); }

    // The command, with its shortcut, in a menu of its own beside the designed one.
    void theCommandIsInAMenuOfItsOwnWithAShortcut() {
        auto* action = window->findChild<QAction*>(u"OpenInChecked"_s);
        QCOMPARE(action->text(), u"İşaretli Veritabanlarında Open"_s);
        QCOMPARE(action->shortcut(), QKeySequence(u"Ctrl+Shift+O"_s));
    }

    // Each checked database in list order gets its USE and the script; the rows come together,
    // the database first, and every mark stays as it was.
    void everyCheckedDatabasesRowsInOneGridInListOrder() {
        setMarks(*window, {db("KONYA"), db("ANKARA"), db("BURSA")});
        const QStringList marks = checkedItems(*window);
        const size_t mark = server->batches().size();
        openInChecked(u"SELECT DMKKOD, DMKGIRTARIH, DMKGIRTUTAR FROM DEMKART ORDER BY DMKKOD"_s);
        const std::string select =
            "SELECT DMKKOD, DMKGIRTARIH, DMKGIRTUTAR FROM DEMKART ORDER BY DMKKOD\\r\\n";
        const std::vector<std::string> expected = {
            "master\tUSE [KUZ_ANKARA_" + y + "]\\r\\n",
            "KUZ_ANKARA_" + y + "\t" + select,
            "KUZ_ANKARA_" + y + "\tUSE [KUZ_BURSA_" + y + "]\\r\\n",
            "KUZ_BURSA_" + y + "\t" + select,
            "KUZ_BURSA_" + y + "\tUSE [KUZ_KONYA_" + y + "]\\r\\n",
            "KUZ_KONYA_" + y + "\t" + select};
        QCOMPARE(batchesSince(mark), expected);

        QVERIFY(window->resultWindow().isVisible());
        QVERIFY(merged()->isVisible());
        QVERIFY(!gridView(window->resultWindow(), "DBGrid1")->isVisible());
        QCOMPARE(mergedTitles(),
                 (QStringList{u"Database"_s, u"DMKKOD"_s, u"DMKGIRTARIH"_s, u"DMKGIRTUTAR"_s}));
        QCOMPARE(mergedColumn(0),
                 repeated({{db("ANKARA"), 5}, {db("BURSA"), 7}, {db("KONYA"), 8}}));
        QCOMPARE(mergedColumn(1).first(), u"DMB-100"_s);
        QCOMPARE(checkedItems(*window), marks);
        QCOMPARE(window->statusText(), db("KONYA"));

        // Open shows the script's rows again, as designed.
        window->memo().replace(u"SELECT 1 AS N"_s);
        press(button(*window, "Button4"));
        QVERIFY(!merged()->isVisible());
        QVERIFY(gridView(window->resultWindow(), "DBGrid1")->isVisible());
        QCOMPARE(merged()->model()->rowCount(), 0);
    }

    // GO batches are sent one by one, as kuzbatch sends them, and the first result that has
    // columns, in whichever batch, is the one collected.
    void theFirstResultOfAScriptOfBatchesIsCollected() {
        setMarks(*window, {db("ANKARA"), db("KONYA")});
        const size_t mark = server->batches().size();
        openInChecked(u"UPDATE DEMKART SET DMKCINSI = DMKCINSI\nGO\n"
                      "SELECT COUNT(*) AS N FROM DEMKART\nSELECT 'later' AS L\nGO\n"
                      "SELECT 'a later batch' AS L"_s);
        QCOMPARE(batchesSince(mark).size(), 8u); // a USE and three batches in each
        QCOMPARE(mergedTitles(), (QStringList{u"Database"_s, u"N"_s}));
        QCOMPARE(mergedColumn(0), (QStringList{db("ANKARA"), db("KONYA")}));
        QCOMPARE(mergedColumn(1), (QStringList{u"5"_s, u"8"_s}));
    }

    // A database whose columns differ is named with kuzbatch's reason, and the others' rows
    // are shown.
    void aDatabaseWithOtherColumnsIsLeftOutAndNamed() {
        setMarks(*window, {db("ANKARA"), db("IZMIR"), db("KONYA")});
        ErrorBoxCatcher box;
        openInChecked(u"SELECT * FROM DEMKART"_s);
        QTRY_COMPARE(box.count, 1);
        QVERIFY2(box.text.startsWith(u"Rows left out (other columns than %1's):\n%2: its columns "
                                     "(DMKKOD, "_s.arg(db("ANKARA"), db("IZMIR"))),
                 qPrintable(box.text));
        QVERIFY2(box.text.contains(u"FAZLA) are not those of %1 (DMKKOD, "_s.arg(db("ANKARA"))),
                 qPrintable(box.text));
        QVERIFY(merged()->isVisible());
        QCOMPARE(mergedColumn(0), repeated({{db("ANKARA"), 5}, {db("KONYA"), 8}}));
    }

    // The first failure stops it with the error box naming the database; nothing is shown and
    // every mark stays.
    void aFailingDatabaseStopsItAndIsNamed() {
        setMarks(*window, {db("ANKARA"), db("BURSA"), db("KONYA")});
        const size_t mark = server->batches().size();
        ErrorBoxCatcher box;
        openInChecked(u"SELECT 1 AS N\nGO\nSELECT COUNT(*) AS N FROM YOK"_s);
        QTRY_COMPARE(box.count, 1);
        QCOMPARE(box.text,
                 u"%1: Invalid object name 'YOK'. (batch 2, lines 3 to 3)"_s.arg(db("BURSA")));
        QVERIFY(!window->resultWindow().isVisible());
        QCOMPARE(checkedItems(*window), (QStringList{db("ANKARA"), db("BURSA"), db("KONYA")}));
        QCOMPARE(batchesSince(mark).size(), 6u); // KUZ_KONYA is not reached
        QCOMPARE(window->statusText(), db("BURSA"));
    }

    // A cancel between databases stops it there: the databases after it get nothing.
    void aCancelStopsBeforeTheNextDatabase() {
        const size_t mark = server->batches().size();
        CollectedTable table;
        ResultCollector collector(table, false);
        QStringList told;
        const auto results = collectOverDatabases(
            window->scriptQuery(), {db("ANKARA"), db("BURSA"), db("KONYA")}, u"SELECT 1 AS N"_s,
            collector, [&](int done, int total, const QString& database) {
                told << u"%1/%2 %3"_s.arg(done).arg(total).arg(database);
                return done < 1;
            });
        QVERIFY(!results);
        QCOMPARE(told, (QStringList{u"0/3 %1"_s.arg(db("ANKARA")), u"1/3 %1"_s.arg(db("BURSA"))}));
        QCOMPARE(batchesSince(mark).size(), 2u);
    }
};

int main(int argc, char* argv[]) {
    KuzApplication app(argc, argv);
    MergedResultsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "merged_results_window_test.moc"
