// GO batches in the main window's ExecSQL and Open, against the stand-in; its log shows what the
// server received, in order.
#include "KuzApplication.h"
#include "MainWindow.h"
#include "ResultWindow.h"
#include "support/ConnectedWindow.h"
#include "support/ErrorBoxCatcher.h"
#include "support/MainWindowHelpers.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

class BatchAccountWindowTest : public QObject, public ConnectedWindow {
    Q_OBJECT

    const std::string y = std::to_string(thisYear());

    static QString db(const char* company) {
        return QStringLiteral("KUZ_%1_%2").arg(QString::fromLatin1(company)).arg(thisYear());
    }

    // The batches the server received since a mark.
    std::vector<std::string> batchesSince(size_t mark) const {
        std::vector<std::string> all = server->batches();
        return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
    }

private slots:
    void initTestCase() { startServer(); }
    void cleanupTestCase() { stopServer(); }

    void init() {
        openWindow();
        QVERIFY(connectWindow());
    }

    void cleanup() { closeWindow(); }

    void execSqlSendsEachBatchOnItsOwn() {
        window->memo().replace(QStringLiteral("USE [%1]\r\nGO\r\nCREATE TABLE GO_EXEC (A INT)\r\n"
                                              "go\r\nINSERT INTO GO_EXEC VALUES (1)\r\nGO 2\r\n")
                                   .arg(db("ANKARA")));
        ErrorBoxCatcher box;
        const size_t mark = server->batches().size();
        press(button(*window, "Button3"));
        const std::string ankara = "KUZ_ANKARA_" + y;
        const std::vector<std::string> expected = {
            "master\tUSE [" + ankara + "]\\r\\n", ankara + "\tCREATE TABLE GO_EXEC (A INT)\\r\\n",
            ankara + "\tINSERT INTO GO_EXEC VALUES (1)\\r\\n",
            ankara + "\tINSERT INTO GO_EXEC VALUES (1)\\r\\n"};
        QCOMPARE(batchesSince(mark), expected);
        QCOMPARE(window->statusText(), db("ANKARA"));
        QCOMPARE(box.count, 0);
    }

    void aFailingBatchNamesItsBatchAndItsLines_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("ExecSQL") << u"Button3"_s;
        QTest::newRow("Open") << u"Button4"_s;
    }
    void aFailingBatchNamesItsBatchAndItsLines() {
        QFETCH(QString, command);
        window->memo().replace(
            QStringLiteral("SELECT 1 AS A\r\nGO\r\nSELECT * FROM YOK\r\nGO\r\nSELECT 3 AS C"));
        ErrorBoxCatcher box;
        press(window->findChild<QPushButton*>(command));
        QTRY_COMPARE(box.count, 1);
        QCOMPARE(box.text, u"Invalid object name 'YOK'. (batch 2, lines 3 to 3)"_s);
        // The batch after the failing one is not sent, and a failed Open shows nothing.
        QVERIFY(server->batches().back().ends_with("\tSELECT * FROM YOK\\r\\n"));
        QVERIFY(!window->scriptQuery().isOpen());
        QVERIFY(!window->resultWindow().isVisible());
    }

    void openShowsTheRowsOfTheLastBatchThatReturnsRows() {
        window->memo().replace(QStringLiteral("SELECT 1 AS A\r\nGO\r\nSELECT 2 AS B\r\nGO\r\n"
                                              "USE [%1]")
                                   .arg(db("BURSA")));
        press(button(*window, "Button4"));
        QVERIFY(window->resultWindow().isVisible());
        QAbstractItemModel* upper = gridView(window->resultWindow(), "DBGrid1")->model();
        QCOMPARE(upper->columnCount(), 1);
        QCOMPARE(upper->headerData(0, Qt::Horizontal).toString(), u"B"_s);
        QCOMPARE(upper->index(0, 0).data().toString(), u"2"_s);
        QCOMPARE(window->connection().currentDatabase(), db("BURSA")); // the last batch ran

        // No batch with rows: as for a script sent whole.
        window->resultWindow().hide();
        window->memo().replace(QStringLiteral("USE [%1]\r\nGO\r\nUPDATE SABITLER SET SABITKONU = "
                                              "SABITKONU WHERE 1 = 0")
                                   .arg(db("ANKARA")));
        ErrorBoxCatcher box;
        press(button(*window, "Button4"));
        QTRY_COMPARE(box.count, 1);
        QCOMPARE(box.text, u"ADOQuery1: CommandText does not return a result set."_s);
        QVERIFY(!window->resultWindow().isVisible());
        QCOMPARE(upper->rowCount(), 0);
    }
};

int main(int argc, char** argv) {
    KuzApplication app(argc, argv);
    BatchAccountWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "batch_account_window_test.moc"
