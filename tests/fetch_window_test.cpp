// The result window over a large result, against the stand-in: the first rows shown at once,
// the rest coming while the window is shown (or when the grid asks for them), Cancel, a
// connection lost while rows come, and editing. Every grid model runs under
// QAbstractItemModelTester (ConnectedWindow).
#include "ErrorText.h"
#include "FetchStatusBar.h"
#include "KuzApplication.h"
#include "MainWindow.h"
#include "Query.h"
#include "ResultWindow.h"
#include "support/ConnectedWindow.h"
#include "support/ErrorBoxCatcher.h"
#include "support/MainWindowHelpers.h"
#include "support/RawOdbc.h"
#include "support/StandinServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <csignal>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

class FetchWindowTest : public QObject, public ConnectedWindow {
    Q_OBJECT

    // A table N of the numbers 0 to 999 (N × N gives up to a million rows) and a table E of
    // 3,000 rows with a key, for editing.
    void prepareServer() {
        startServer();
        RawConnection c(server->odbcString());
        RawStatement(c).run("CREATE DATABASE KUZ_W_FETCH");
        std::string numbers = "USE KUZ_W_FETCH\r\nCREATE TABLE N (K int)\r\nINSERT INTO N VALUES ";
        std::string keyed = "CREATE TABLE E (ID int PRIMARY KEY, B nvarchar(20))\r\n"
                            "INSERT INTO E SELECT A.K * 3 + B.K, N'satır' FROM N A, N B "
                            "WHERE B.K < 3";
        for (int k = 0; k < 1000; ++k)
            numbers += (k ? ", (" : "(") + std::to_string(k) + ")";
        RawStatement(c).run(numbers + "\r\n" + keyed);
        // W: ten texts of 4,000 characters, so that N × W is 80 MB of rows, far more than the
        // sockets hold on their way.
        std::string wide = "USE KUZ_W_FETCH\r\nCREATE TABLE W (T nvarchar(4000))\r\n";
        for (int k = 0; k < 10; ++k)
            wide += "INSERT INTO W VALUES (N'" + std::string(4000, static_cast<char>('a' + k)) +
                    "')\r\n";
        RawStatement(c).run(wide);
    }

    static QString pairs(int rows) {
        return u"USE KUZ_W_FETCH\r\nSELECT A.K AS I, B.K AS J FROM N A, N B "
               "WHERE A.K * 1000 + B.K < %1"_s.arg(rows);
    }

    void openRows(const QString& sql) {
        window->memo().replace(sql);
        press(button(*window, "Button4"));
        QVERIFY(window->resultWindow().isVisible());
    }

    QTableView* upper() { return gridView(window->resultWindow(), "DBGrid1"); }
    QString status() {
        return window->resultWindow().findChild<QLabel*>(u"FetchStatusText"_s)->text();
    }
    QPushButton* cancel() { return button(window->resultWindow(), "CancelFetch"); }

private slots:
    void initTestCase() { prepareServer(); }
    void cleanupTestCase() { stopServer(); }
    void init() {
        openWindow();
        QVERIFY(connectWindow());
    }
    void cleanup() { closeWindow(); }

    // Open returns with the first block shown; the rest come from the event loop while the
    // window is shown, and the status bar follows them. (The model testers walk every row at
    // each change, so the results here stay small.)
    void theFirstRowsShowBeforeTheRestAreFetched() {
        openRows(pairs(6500));
        QCOMPARE(upper()->model()->rowCount(), 1000);
        QCOMPARE(status(), u"1000 rows so far, more are coming"_s);
        QVERIFY(cancel()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(upper()->model()->rowCount(), 6500, 60000);
        QCOMPARE(status(), u"6500 rows"_s);
        QVERIFY(!cancel()->isVisible());
        QCOMPARE(upper()->model()->index(6499, 0).data().toString(), u"6"_s);
        QCOMPARE(upper()->model()->index(6499, 1).data().toString(), u"499"_s);
    }

    // Without the event loop, the grid's model fetches a block each time it is asked, until the
    // result ends.
    void theGridsModelFetchesBlockByBlockToTheEnd() {
        openRows(pairs(3500));
        QAbstractItemModel* model = upper()->model();
        QList<int> counts{model->rowCount()};
        while (model->canFetchMore({})) {
            model->fetchMore({});
            counts << model->rowCount();
        }
        QCOMPARE(counts, (QList<int>{1000, 2000, 3000, 3500}));
        QCOMPARE(window->scriptQuery().fetchState(), FetchState::Complete);
        QCOMPARE(gridView(window->resultWindow(), "cxGrid1DBTableView1")->model()->rowCount(),
                 3500);
    }

    // Cancel stops the rows coming; those shown stay, the status bar says why there are no
    // more, and the connection is free for the next command at once.
    void cancelKeepsTheRowsShownAndSaysSo() {
        openRows(pairs(1000000));
        QTRY_VERIFY_WITH_TIMEOUT(upper()->model()->rowCount() > 3000, 30000);
        press(cancel());
        const int shown = upper()->model()->rowCount();
        QVERIFY(shown < 1000000);
        QCOMPARE(status(), u"%1 rows: the fetch was cancelled, the rest of the result is not "
                           "shown"_s.arg(shown));
        QVERIFY(!cancel()->isVisible());
        QTest::qWait(50);
        QCOMPARE(upper()->model()->rowCount(), shown);
        window->memo().replace(u"USE KUZ_W_FETCH\r\nSELECT COUNT(*) AS C FROM N"_s);
        press(button(*window, "Button4"));
        QCOMPARE(upper()->model()->index(0, 0).data().toString(), u"1000"_s);
        QCOMPARE(status(), u"1 row"_s);
    }

    // Every batch of a GO script runs after the rows of the one before are read: the rows of
    // the last batch that returns rows are shown whole.
    void aGoScriptShowsItsLastResultWhole() {
        openRows(pairs(5000) + u"\r\nGO\r\nDECLARE @x int"_s);
        QCOMPARE(upper()->model()->rowCount(), 5000);
        QCOMPARE(status(), u"5000 rows"_s);
    }

    // An edit reads every row first: the editor's statements need the connection, and the rows
    // keep their places while one is pending.
    void anEditReadsEveryRowFirstAndReachesTheServer() {
        openRows(u"USE KUZ_W_FETCH\r\nSELECT * FROM E ORDER BY ID"_s);
        QTableView* grid = upper();
        QCOMPARE(grid->model()->rowCount(), 1000);
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(2, 1));
        QTest::keyClick(grid, Qt::Key_F2);
        QCOMPARE(grid->model()->rowCount(), 3000);
        auto* line = grid->findChild<QLineEdit*>();
        QVERIFY(line);
        line->setText(u"değişti"_s);
        QTest::keyClick(line, Qt::Key_Return);
        QCoreApplication::processEvents();
        QTest::keyClick(grid, Qt::Key_Down);
        RawConnection c(server->odbcString());
        const auto rows = RawStatement(c).run("USE KUZ_W_FETCH\r\nSELECT B FROM E WHERE ID = 2");
        QCOMPARE(rows.back().rows.at(0).at(0), std::string("değişti"));
        QCOMPARE(status(), u"3000 rows"_s);
    }

    // The connection lost while rows come: the rows read stay shown, the error box says what
    // the driver said, and so does the status bar. Last: it takes the server down.
    void aLostConnectionKeepsTheRowsAndShowsTheError() {
        openRows(u"USE KUZ_W_FETCH\r\nSELECT N.K, W.T FROM N, W"_s);
        QCOMPARE(upper()->model()->rowCount(), 1000);
        ErrorBoxCatcher boxes;
        ::kill(server->pid(), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count, 1, 60000);
        const Query& query = window->scriptQuery();
        QCOMPARE(query.fetchState(), FetchState::Failed);
        QVERIFY(upper()->model()->rowCount() >= 1000);
        QVERIFY(upper()->model()->rowCount() < 10000);
        QCOMPARE(boxes.text, errorBoxText(query.fetchFailure()));
        QVERIFY(status().startsWith(u"%1 rows: the fetch failed, the rest of the result is not "
                                    "shown: "_s.arg(upper()->model()->rowCount())));
        closeWindow();
        stopServer();
        prepareServer();
    }
};

int main(int argc, char** argv) {
    KuzApplication app(argc, argv);
    FetchWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "fetch_window_test.moc"
