// The report commands of the main window and the grid window, against the stand-in's sample
// data: which databases get which workbook, what the memo and the marks show afterwards.
#include "AssetStatements.h"
#include "GridWindow.h"
#include "KuzApplication.h"
#include "MainWindow.h"
#include "support/ConnectedWindow.h"
#include "support/ErrorBoxCatcher.h"
#include "support/MainWindowHelpers.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

// Each test function gets a freshly opened window connected to the server that initTestCase
// started, and closes it again in cleanup. The field y holds the current year as text: it goes
// into the year field and into every database name.
class ReportsWindowTest : public QObject, public ConnectedWindow {
    Q_OBJECT

    const QString y = QString::number(thisYear());

    // Builds a database name from a company and the year held in y, so for a year Y, db("ANKARA")
    // gives "KUZ_ANKARA_Y".
    QString db(const char* company) const {
        return u"KUZ_"_s + QString::fromLatin1(company) + u'_' + y;
    }

    // Lists the names of the .xlsx files in the test folder and ignores every other file, so a
    // report's workbook shows up here once it has been written.
    QStringList workbooks() const {
        QStringList out;
        for (const auto& e : std::filesystem::directory_iterator(dir->path()))
            if (e.path().extension() == ".xlsx")
                out << QString::fromStdString(e.path().filename().string());
        // Directory iteration has no fixed order, so the list is sorted to compare it with a
        // literal list.
        out.sort();
        return out;
    }

    // Sends a USE statement through the memo and Button3, then checks that the window's connection
    // now reports that database as current.
    void makeCurrent(const QString& database) {
        window->memo().replace(u"USE "_s + database);
        press(button(*window, "Button3"));
        QCOMPARE(window->connection().currentDatabase(), database);
    }

private slots:
    void initTestCase() { startServer(); }
    void cleanupTestCase() { stopServer(); }

    // The year field is filled in before connecting. The tests' marks are drawn from the four
    // databases that the listing must show.
    void init() {
        openWindow();
        edit(*window, "Edit10")->setText(y);
        QVERIFY(connectWindow());
        QCOMPARE(databaseList(*window)->count(), 4);
    }

    void cleanup() { closeWindow(); }

    // With CheckBox2 checked, Button1 works as a batch run: only the current database gets a
    // workbook, no grid window opens, and the four marks stay as they were.
    void theBatchUseReportsOnTheCurrentDatabaseOnly() {
        makeCurrent(db("ANKARA"));
        checkBox(*window, "CheckBox2")->setChecked(true);
        press(button(*window, "Button1"));
        QCOMPARE(workbooks(), QStringList{db("ANKARA") + u"_Detay.xlsx"_s});
        QCOMPARE(checkedItems(*window).size(), 4); // marks unchanged
        QVERIFY(!window->gridWindow().isVisible());
        QCOMPARE(window->memo().text(), detailStatement(y));
        // The report query keeps the last report's rows for the grid window, as in the
        // interactive use.
        QVERIFY(window->reportQuery().recordCount() > 0);
        // CheckBox3 together with Button9 adds the summary workbook next to the detail one, still
        // without showing the grid.
        checkBox(*window, "CheckBox3")->setChecked(true);
        press(button(*window, "Button9"));
        QCOMPARE(workbooks(),
                 (QStringList{db("ANKARA") + u"_Detay.xlsx"_s, db("ANKARA") + u"_Ozet.xlsx"_s}));
        QVERIFY(!window->gridWindow().isVisible());
    }

    // With no database marked, the press falls back to the current database and opens the grid
    // window on the report's rows.
    void withNothingCheckedTheInteractiveUseReportsOnTheCurrentDatabase() {
        makeCurrent(db("BURSA"));
        setMarks(*window, {});
        // The count of batches before the press is kept, so that exactly the batches this press
        // sends can be told apart.
        const size_t sent = server->batches().size();
        press(button(*window, "Button9"));
        QCOMPARE(server->batches().size(), sent + 1); // only the report statement
        QCOMPARE(workbooks(), QStringList{db("BURSA") + u"_Ozet.xlsx"_s});
        QVERIFY(window->gridWindow().isVisible());
        QAbstractItemModel* model = gridView(window->gridWindow(), "cxGrid1DBTableView1")->model();
        QCOMPARE(model->rowCount(), static_cast<int>(window->reportQuery().recordCount()));
        QVERIFY(model->rowCount() > 0);
        // Column 8 is DONEM. The summary report's first row has 0 there, while detail rows have
        // another value (see the summary test below).
        QCOMPARE(model->index(0, 8).data().toString(), QStringLiteral("0")); // DONEM
    }

    // Two marked databases: each one gets the statement, the marks are cleared afterwards, and the
    // connection is left on the last one, which alone gets its workbook.
    void twoDatabasesGetTheStatementAndTheLastOneItsWorkbook() {
        setMarks(*window, {db("IZMIR"), db("KONYA")});
        const size_t mark = server->batches().size();
        press(button(*window, "Button1"));
        QCOMPARE(checkedItems(*window), QStringList());
        QCOMPARE(window->connection().currentDatabase(), db("KONYA"));
        QCOMPARE(workbooks(), QStringList{db("KONYA") + u"_Detay.xlsx"_s});
        QCOMPARE(window->memo().text(), detailStatement(y));
        QVERIFY(window->gridWindow().isVisible());
        QVERIFY(window->reportQuery().recordCount() > 0);
        // The database run sent the detail statement as a command in each database.
        int runs = 0;
        // Only the batches sent since the mark are searched for the year filter of the detail
        // statement. Each batch that contains it counts as one run.
        const std::vector<std::string> sent = server->batches();
        for (size_t i = mark; i < sent.size(); ++i)
            runs +=
                sent[i].find("DMHYIL LIKE '" + y.toStdString() + "'   \\r\\n") != std::string::npos;
        QCOMPARE(runs, 3); // IZMIR, KONYA, then the report itself
    }

    // With CheckBox3 checked, Button1 writes a summary workbook for each marked database and a
    // detail workbook for the last one only. The grid keeps the detail rows even though the memo
    // ends with the summary statement.
    void theDetailCommandWithTheSummaryBoxMakesSummariesForEachDatabase() {
        setMarks(*window, {db("IZMIR"), db("KONYA")});
        checkBox(*window, "CheckBox3")->setChecked(true);
        press(button(*window, "Button1"));
        QCOMPARE(workbooks(),
                 (QStringList{db("IZMIR") + u"_Ozet.xlsx"_s, db("KONYA") + u"_Detay.xlsx"_s,
                              db("KONYA") + u"_Ozet.xlsx"_s}));
        QCOMPARE(window->memo().text(), summaryStatement(y)); // put there last
        QVERIFY(window->gridWindow().isVisible());
        QAbstractItemModel* model = gridView(window->gridWindow(), "cxGrid1DBTableView1")->model();
        QVERIFY(model->rowCount() > 0);
        QVERIFY(model->index(0, 8).data().toString() != u"0"_s); // the detail rows
    }

    // The year 1900 selects no rows, yet the workbook is still written and is not empty. Running
    // the same report again for the real year overwrites that file instead of adding a second one.
    void aYearMatchingNothingGivesCaptionsOnlyAndAnEmptyGrid() {
        makeCurrent(db("ANKARA"));
        setMarks(*window, {});
        edit(*window, "Edit10")->setText(QStringLiteral("1900"));
        press(button(*window, "Button1"));
        QVERIFY(window->gridWindow().isVisible());
        QCOMPARE(gridView(window->gridWindow(), "cxGrid1DBTableView1")->model()->rowCount(), 0);
        QVERIFY(std::filesystem::file_size(*dir / (db("ANKARA") + u"_Detay.xlsx"_s).toStdString()) >
                0);
        // The same report again, for another year, replaces the file.
        const std::string before = readFile(*dir / (db("ANKARA") + u"_Detay.xlsx"_s).toStdString());
        edit(*window, "Edit10")->setText(y);
        press(button(*window, "Button1"));
        QVERIFY(readFile(*dir / (db("ANKARA") + u"_Detay.xlsx"_s).toStdString()) != before);
        QCOMPARE(workbooks().size(), 1);
    }

    // CheckBox1 and the pattern in Edit8 make Button2 list the master databases too. BitBtn1 then
    // runs the batch. The two marked masters fail on DEMKART, but only one error box appears.
    // ANKARA still gets its workbook and loses its mark, while both masters stay marked.
    void aReportFailingInTheBatchKeepsTheMarkAndWritesNothing() {
        // The masters have no fixed-asset tables.
        checkBox(*window, "CheckBox1")->setChecked(true);
        edit(*window, "Edit8")->setText(QStringLiteral("KUZ_%"));
        press(button(*window, "Button2"));
        setMarks(*window, {db("ANKARA"), u"KUZ_MASTER"_s, u"KUZ_MASTERV8"_s});
        checkBox(*window, "CheckBox2")->setChecked(true);
        ErrorBoxCatcher box;
        press(button(*window, "BitBtn1"));
        QTRY_COMPARE(box.count, 1);
        QCOMPARE(box.text, QStringLiteral("Invalid object name 'DEMKART'."));
        QCOMPARE(workbooks(), QStringList{db("ANKARA") + u"_Detay.xlsx"_s});
        QCOMPARE(checkedItems(*window), (QStringList{u"KUZ_MASTER"_s, u"KUZ_MASTERV8"_s}));
    }

    // The grid window's report view has 21 read-only columns with extended selection, and column
    // 12 is hidden at first.
    void theGridWindowHasTheReportsColumns() {
        GridWindow& form = window->gridWindow();
        QTableView* view = gridView(form, "cxGrid1DBTableView1");
        QAbstractItemModel* model = view->model();
        QCOMPARE(model->columnCount(), 21);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("KOD"));
        QCOMPARE(model->headerData(8, Qt::Horizontal).toString(), QStringLiteral("DONEM"));
        QCOMPARE(model->headerData(10, Qt::Horizontal).toString(), QStringLiteral("DÜZ.SON.AKTİF"));
        QCOMPARE(model->headerData(20, Qt::Horizontal).toString(), QStringLiteral("TOPAKTIFDEGER"));
        QCOMPARE(view->columnWidth(1), 251);
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(view->isColumnHidden(12));
        // The header's column list shows DEG.ART.FON unchecked; checking it shows the column.
        std::unique_ptr<QMenu> menu = form.columnMenu();
        QAction* fund = menu->actions().at(12);
        QCOMPARE(fund->text(), QStringLiteral("DEG.ART.FON"));
        QVERIFY(!fund->isChecked());
        fund->setChecked(true);
        QVERIFY(!view->isColumnHidden(12));
        QCOMPARE(view->horizontalHeader()->contextMenuPolicy(), Qt::CustomContextMenu);
    }
};

// The application object is built before the test object, so that widgets can exist. qExec then
// runs initTestCase, then init, each test and cleanup in turn, then cleanupTestCase.
int main(int argc, char** argv) {
    KuzApplication app(argc, argv);
    ReportsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "reports_window_test.moc"
