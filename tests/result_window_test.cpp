// Editing the rows of the result window, through its grids, against the stand-in.
#include "GridStyle.h"
#include "KuzApplication.h"
#include "MainWindow.h"
#include "Query.h"
#include "QueryModel.h"
#include "ResultEditor.h"
#include "ResultWindow.h"
#include "support/ConnectedWindow.h"
#include "support/ErrorBoxCatcher.h"
#include "support/MainWindowHelpers.h"
#include "support/RawOdbc.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

// Every test works on the KUZ_W_ED database, which initTestCase creates once. The field questions
// records each confirmation question the result window asks, and every such question is answered
// yes.
class ResultWindowTest : public QObject, public ConnectedWindow {
    Q_OBJECT

    QStringList questions;

    // The server's rows for a query, each as its values joined with "|".
    std::vector<std::string> serverRows(const std::string& sql) {
        // A connection of its own, separate from the window's, so the rows read here are the ones
        // the server actually holds. Only the last result set is used, and it belongs to the given
        // query; a row (7, "yedi") becomes "7|yedi".
        RawConnection c(server->odbcString());
        std::vector<std::string> out;
        const std::vector<RawResult> results = RawStatement(c).run("USE KUZ_W_ED\r\n" + sql);
        for (const auto& row : results.back().rows) {
            std::string line;
            for (const std::string& v : row)
                line += (line.empty() ? "" : "|") + v;
            out.push_back(line);
        }
        return out;
    }

    // Button4 runs the memo's text and must open the result window on its rows.
    void openRows(const QString& sql) {
        window->memo().replace(sql);
        press(button(*window, "Button4"));
        QVERIFY(window->resultWindow().isVisible());
    }

    // Types a value into a cell through the grid's own editor, as a user would.
    static void typeInto(QTableView* grid, int row, int column, const QString& text) {
        // Focus and the current index must be set first so that F2 opens the editor on that very
        // cell. Return then hands the text back to the model.
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(row, column));
        QTest::keyClick(grid, Qt::Key_F2);
        auto* line = grid->findChild<QLineEdit*>();
        QVERIFY(line);
        line->setText(text);
        QTest::keyClick(line, Qt::Key_Return);
        // The grid takes the value and lets the editor go in its next rounds of events.
        QCoreApplication::processEvents();
        // Posting the deletion is not enough: the closed editor is deleted here, so that the next
        // call's findChild cannot find the old QLineEdit.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    // TY holds one row with a single value of each type, in the column order the display tests
    // use. L holds 1<<20 characters of text. M wraps as many in "<a>" and "</a>", which makes it 7
    // characters longer.
    void initTestCase() {
        startServer();
        RawConnection c(server->odbcString());
        // USE of a database created in the same batch fails it, as on SQL Server.
        RawStatement(c).run("CREATE DATABASE KUZ_W_ED");
        RawStatement(c).run("USE KUZ_W_ED\r\n"
                            "CREATE TABLE E (ID int PRIMARY KEY, B nvarchar(20))\r\n"
                            "CREATE TABLE TY (A bit, B tinyint, D bigint, E money, F date, "
                            "G time, H datetime2(7), I datetimeoffset, J uniqueidentifier, "
                            "K varbinary(4), L nvarchar(max), M xml, N sql_variant, O float, "
                            "Q decimal(28,9), R decimal(28,9), S datetime)\r\n"
                            "INSERT INTO TY VALUES (0, 255, 9000000000000000000, 2188.81, "
                            "'2024-02-29', '23:59:59.1234567', '2024-02-29 10:30:00.1234567', "
                            "'2024-02-29 10:30:00.1234567 +03:00', "
                            "'6F9619FF-8B86-D011-B42D-00C04FC964FF', x'00FF10AB', N'" +
                            std::string(1 << 20, 'x') + "', '<a>" + std::string(1 << 20, 'y') +
                            "</a>', 42, 0.1, 32375, 0.333333, '2024-01-01 10:00:00.007')");
    }
    void cleanupTestCase() { stopServer(); }

    // E is reset to IDs 1, 2 and 3 before each test, whatever the last test wrote. The confirm
    // callback records the question and says yes, so deletions go ahead without a dialog.
    void init() {
        RawConnection c(server->odbcString());
        RawStatement(c).run("USE KUZ_W_ED\r\nDELETE FROM E\r\n"
                            "INSERT INTO E VALUES (1, N'bir'), (2, N'iki'), (3, N'üç')");
        openWindow();
        QVERIFY(connectWindow());
        questions.clear();
        window->resultWindow().setConfirm([this](const QString& question) {
            questions << question;
            return true;
        });
    }

    // Pending edits are dropped first, because the result window refuses to close while a change
    // is waiting to be written (see the failed-write test).
    void cleanup() {
        window->resultWindow().editor().cancel();
        closeWindow();
    }

    // Changes go to the server only when the current row moves. The first check shows the old
    // value still on the server before the Down key.
    void editedInsertedAndDeletedRowsReachTheServer() {
        openRows(u"USE KUZ_W_ED\r\nSELECT * FROM E ORDER BY ID"_s);
        ResultWindow& form = window->resultWindow();
        QTableView* upper = gridView(form, "DBGrid1");

        // A changed cell is written when the current row moves on.
        typeInto(upper, 0, 1, u"değişti"_s);
        QCOMPARE(upper->model()->index(0, 1).data().toString(), u"değişti"_s);
        QCOMPARE(serverRows("SELECT B FROM E WHERE ID = 1"), std::vector<std::string>{"bir"});
        QTest::keyClick(upper, Qt::Key_Down);
        QCOMPARE(serverRows("SELECT B FROM E WHERE ID = 1"), std::vector<std::string>{"değişti"});

        // Insert opens a new row at the current one, in both grids.
        QTest::keyClick(upper, Qt::Key_Insert);
        // After Down the current row is 1, so the new row opens at index 1, and both grids show
        // four rows.
        QCOMPARE(upper->model()->rowCount(), 4);
        QCOMPARE(gridView(form, "cxGrid1DBTableView1")->model()->rowCount(), 4);
        QCOMPARE(upper->currentIndex().row(), 1);
        typeInto(upper, 1, 0, u"7"_s);
        typeInto(upper, 1, 1, u"yedi"_s);
        QTest::keyClick(upper, Qt::Key_Down);
        QCOMPARE(serverRows("SELECT ID, B FROM E WHERE ID = 7"),
                 std::vector<std::string>{"7|yedi"});

        // Ctrl+Delete asks first, then the row goes on the server and in the grid.
        upper->setCurrentIndex(upper->model()->index(0, 0));
        // Ctrl+Delete on row 0 removes ID 1. The grid keeps the inserted row where it was opened,
        // so its rows are now 7, 2 and 3 rather than the server's order.
        QTest::keyClick(upper, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(questions, QStringList{u"Delete record?"_s});
        QCOMPARE(serverRows("SELECT ID FROM E ORDER BY ID"),
                 (std::vector<std::string>{"2", "3", "7"}));
        QCOMPARE(upper->model()->rowCount(), 3);

        // An untouched inserted row is dropped when the user leaves it; Esc drops a change.
        QTest::keyClick(upper, Qt::Key_Insert);
        QTest::keyClick(upper, Qt::Key_Down);
        QCOMPARE(upper->model()->rowCount(), 3);
        typeInto(upper, 0, 1, u"vazgeç"_s);
        QTest::keyClick(upper, Qt::Key_Escape);
        // Row 0 is ID 7 (see above), so Esc puts back "yedi".
        QCOMPARE(upper->model()->index(0, 1).data().toString(), u"yedi"_s);
        QTest::keyClick(upper, Qt::Key_Down);
        QCOMPARE(serverRows("SELECT ID, B FROM E ORDER BY ID"),
                 (std::vector<std::string>{"2|iki", "3|üç", "7|yedi"}));
    }

    // Typing 2 into ID repeats another row's key, so moving down fails on the primary key. The
    // cursor goes back to row 0 with the typed value and the change still pending.
    void aFailedWriteSaysWhyAndKeepsTheUsersValues() {
        openRows(u"USE KUZ_W_ED\r\nSELECT * FROM E ORDER BY ID"_s);
        QTableView* lower = gridView(window->resultWindow(), "DBGrid1");
        typeInto(lower, 0, 0, u"2"_s); // the key of another row
        ErrorBoxCatcher box;
        QTest::keyClick(lower, Qt::Key_Down);
        QTRY_COMPARE(box.count, 1);
        QVERIFY2(box.text.contains(u"PRIMARY KEY"_s), qPrintable(box.text));
        QTRY_COMPARE(lower->currentIndex().row(), 0); // back on the row that was not written
        QCOMPARE(lower->model()->index(0, 0).data().toString(), u"2"_s);
        QVERIFY(window->resultWindow().editor().hasPending());
        // Closing the window does not lose it either: the window stays.
        window->resultWindow().close();
        QTRY_COMPARE(box.count, 2);
        QVERIFY(window->resultWindow().isVisible());
        typeInto(lower, 0, 0, u"9"_s);
        window->resultWindow().close();
        QVERIFY(!window->resultWindow().isVisible());
        QCOMPARE(serverRows("SELECT ID FROM E ORDER BY ID"),
                 (std::vector<std::string>{"2", "3", "9"}));
    }

    // Ctrl+C copies a cell's whole value, not the cut text the cell shows; "Başlıklarla
    // Kopyala" puts the column's title first.
    void aCopiedCellHoldsItsWholeValue() {
        // The value is 5000 characters long. The cell's display text holds 1001 of them, while the
        // clipboard must get all 5000.
        const QString value = u"0123456789"_s.repeated(500);
        openRows(u"SELECT N'"_s + value + u"' AS L, 1 AS N"_s);
        ResultWindow& form = window->resultWindow();
        // The key clicks below go to the focused widget of the active window, so the form must be
        // active first.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTableView* upper = gridView(form, "DBGrid1");
        upper->setFocus();
        upper->setCurrentIndex(upper->model()->index(0, 0));
        QCOMPARE(upper->model()->index(0, 0).data().toString().size(), 1001); // shown cut
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(upper, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text().size(), 5000);
        QCOMPARE(QGuiApplication::clipboard()->text(), value);
        upper->findChild<QAction*>(u"CopyCellsWithTitles"_s)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"L\n"_s + value);
    }

    // Rows selected in the lower grid go as lines of every column, in the grid's order.
    void selectedRowsAreCopiedAsLines() {
        // Rows 2 and 0 are selected in that order, but the copy follows the grid's order, IDs 1
        // then 3. The lower grid has a fixed set of voucher columns: the two queried columns fill
        // their own places and the others copy as empty, so ID 1 becomes "\tbir\t\t\t\t1".
        openRows(u"USE KUZ_W_ED\r\nSELECT ID AS MUHHARSIRANO, B AS MUHHARACIKLAMA FROM E "_s
                 u"ORDER BY ID"_s);
        QTableView* lower = gridView(window->resultWindow(), "cxGrid1DBTableView1");
        QAbstractItemModel* model = lower->model();
        for (int row : {2, 0})
            lower->selectionModel()->select(model->index(row, 0), QItemSelectionModel::Select |
                                                                      QItemSelectionModel::Rows);
        lower->findChild<QAction*>(u"CopyCellsWithTitles"_s)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 u"MUHHAREVRAKTAR\tMUHHARACIKLAMA\tMUHHARTUTAR\tMUHHAREVRAKNO\tMUHHARBATIPI\t"_s
                 u"MUHHARSIRANO\n\tbir\t\t\t\t1\n\tüç\t\t\t\t3"_s);
    }

    void theLowerGridEditsTheVoucherColumns() {
        const QString bursa = u"KUZ_BURSA_"_s + QString::number(thisYear());
        openRows(u"USE "_s + bursa +
                 u"\r\nSELECT * FROM MUHHAR WHERE MUHHARREFNO = '1001' ORDER BY MUHHARSIRANO"_s);
        QTableView* lower = gridView(window->resultWindow(), "cxGrid1DBTableView1");
        // Column 2 of the lower grid is MUHHARTUTAR, the same field that DBGrid1 shows in column
        // 7. The decimal comma in "1234,5" is accepted as a decimal point.
        typeInto(lower, 0, 2, u"1234,5"_s); // MUHHARTUTAR, with a decimal comma
        // Shown without the zeros of its scale; the server gets the exact value.
        QCOMPARE(
            gridView(window->resultWindow(), "DBGrid1")->model()->index(0, 7).data().toString(),
            u"1234.5"_s);
        QTest::keyClick(lower, Qt::Key_Down);
        RawConnection c(server->odbcString());
        const std::vector<RawResult> r = RawStatement(c).run(
            "USE " + bursa.toStdString() +
            "\r\nSELECT MUHHARTUTAR FROM MUHHAR WHERE MUHHARREFNO = '1001' ORDER BY MUHHARSIRANO");
        // The server returns the value with its column's full scale, so the written number is
        // exactly 1234.5.
        QCOMPARE(r.back().rows.front().front(), std::string("1234.500000000"));
    }

    // The columns follow TY's order. L and M, at 10 and 11, are left to the long-text test. Dates
    // and datetimes are shown as day.month.year, while datetimeoffset keeps the server's form.
    void eachTypeIsShownAsAPersonReadsIt_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bit") << 0 << u"0"_s;
        QTest::newRow("tinyint") << 1 << u"255"_s;
        QTest::newRow("bigint") << 2 << u"9000000000000000000"_s;
        QTest::newRow("money") << 3 << u"2188.81"_s;
        QTest::newRow("date") << 4 << u"29.02.2024"_s;
        QTest::newRow("time") << 5 << u"23:59:59.1234567"_s;
        QTest::newRow("datetime2") << 6 << u"29.02.2024 10:30:00.1234567"_s;
        QTest::newRow("datetimeoffset") << 7 << u"2024-02-29 10:30:00.1234567 +03:00"_s;
        QTest::newRow("uniqueidentifier") << 8 << u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s;
        QTest::newRow("varbinary") << 9 << u"0x00FF10AB"_s;
        QTest::newRow("sql_variant") << 12 << u"42"_s;
        QTest::newRow("float") << 13 << u"0.1"_s;
        QTest::newRow("decimal") << 14 << u"32375"_s;
        QTest::newRow("decimal fraction") << 15 << u"0.333333"_s;
        QTest::newRow("datetime") << 16 << u"01.01.2024 10:00:00.007"_s;
    }
    void eachTypeIsShownAsAPersonReadsIt() {
        QFETCH(int, column);
        QFETCH(QString, shown);
        openRows(u"USE KUZ_W_ED\r\nSELECT * FROM TY"_s);
        const QModelIndex cell =
            gridView(window->resultWindow(), "DBGrid1")->model()->index(0, column);
        // The edit role must give the same text as the display, so that editing starts from what
        // the user sees.
        QCOMPARE(cell.data().toString(), shown);
        QCOMPARE(cell.data(Qt::EditRole).toString(), shown);
    }

    // A megabyte of text is cut in its cell and whole in its editor; a number keeps to one
    // line, right-aligned, in a column too narrow for it.
    void longTextsAreCutInTheirCellsAndNumbersStayOnOneLine() {
        openRows(u"USE KUZ_W_ED\r\nSELECT * FROM TY"_s);
        QTableView* grid = gridView(window->resultWindow(), "DBGrid1");
        // Columns 10 and 11 are L and M. The display is cut to under 2000 characters and ends in
        // an ellipsis. The edit role gives the whole value: 1<<20 characters for L and 7 more for
        // M's tags, beginning with the shown text minus the ellipsis.
        for (const int column : {10, 11}) {
            const QModelIndex cell = grid->model()->index(0, column);
            const QString shown = cell.data().toString();
            QVERIFY2(shown.size() < 2000, qPrintable(QString::number(shown.size())));
            QVERIFY(shown.endsWith(QChar(0x2026)));
            const QString whole = cell.data(Qt::EditRole).toString();
            QCOMPARE(whole.size(), column == 10 ? (1 << 20) : (1 << 20) + 7);
            QVERIFY(whole.startsWith(shown.chopped(1)));
        }
        const QModelIndex number = grid->model()->index(0, 3); // 2188.81
        QVERIFY(number.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
        // The grid's cells are drawn by a delegate that keeps numbers on one line.
        QVERIFY(dynamic_cast<grid::CellDelegate*>(grid->itemDelegate()));
        // A subclass is the only way to reach the protected initStyleOption. The option starts
        // with WrapText set, so the delegate is seen to clear it for the number and leave it for
        // the text.
        struct Probe : grid::CellDelegate {
            QStyleOptionViewItem optionFor(const QModelIndex& index) const {
                QStyleOptionViewItem option;
                option.features = QStyleOptionViewItem::WrapText; // as a wrapping grid asks
                initStyleOption(&option, index);
                return option;
            }
        } probe;
        QVERIFY(!(probe.optionFor(number).features & QStyleOptionViewItem::WrapText));
        QVERIFY(probe.optionFor(grid->model()->index(0, 10)).features &
                QStyleOptionViewItem::WrapText);
    }

    // Neither the F2 editor, nor Insert, nor Ctrl+Delete may act on a join. Each attempt shows the
    // reason, three boxes in all. No deletion question is asked, and the three rows stay both in
    // the grid and on the server.
    void aJoinedResultRefusesEveryEditWithTheReason() {
        openRows(u"USE KUZ_W_ED\r\nSELECT a.ID, b.B FROM E a JOIN E b ON a.ID = b.ID"_s);
        ResultWindow& form = window->resultWindow();
        const QString reason = u"These rows cannot be changed: they come from a join of several "
                               u"tables."_s;
        ErrorBoxCatcher box;
        QTableView* upper = gridView(form, "DBGrid1");
        upper->setFocus();
        upper->setCurrentIndex(upper->model()->index(0, 1));
        QTest::keyClick(upper, Qt::Key_F2);
        QVERIFY(!upper->findChild<QLineEdit*>());
        QTRY_COMPARE(box.count, 1);
        QCOMPARE(box.text, reason);
        QTest::keyClick(upper, Qt::Key_Insert);
        QTest::keyClick(upper, Qt::Key_Delete, Qt::ControlModifier);
        QTRY_COMPARE(box.count, 3);
        QCOMPARE(box.text, reason);
        QVERIFY(questions.isEmpty());
        QCOMPARE(gridView(form, "DBGrid1")->model()->rowCount(), 3);
        QCOMPARE(serverRows("SELECT COUNT(*) FROM E"), std::vector<std::string>{"3"});
    }
};

// The application is built before the test object, as in the reports test.
int main(int argc, char** argv) {
    KuzApplication app(argc, argv);
    ResultWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "result_window_test.moc"
