// GO batches in the main window's ExecSQL, Open and batch run, and the account of a batch run,
// against the stand-in; its log shows what the server received, in order.
#include "KuzApplication.h"
#include "MainWindow.h"
#include "ResultWindow.h"
#include "RunAccount.h"
#include "RunAccountModel.h"
#include "RunRecord.h"
#include "TransactionPrompt.h"
#include "support/ConnectedWindow.h"
#include "support/ErrorBoxCatcher.h"
#include "support/MainWindowHelpers.h"
#include "support/RawOdbc.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

class BatchAccountWindowTest : public QObject, public ConnectedWindow {
    Q_OBJECT

    const std::string y = std::to_string(thisYear());
    // Checks the account model's signals and consistency throughout each test. It points into the
    // window's model, so cleanup resets it before the window closes.
    std::unique_ptr<QAbstractItemModelTester> accountTester;

    // db("ANKARA") gives "KUZ_ANKARA_" followed by this year.
    static QString db(const char* company) {
        return QStringLiteral("KUZ_%1_%2").arg(QString::fromLatin1(company)).arg(thisYear());
    }

    // The batches the server received since a mark.
    std::vector<std::string> batchesSince(size_t mark) const {
        // mark is the log's length before a button was pressed, and it must not exceed the current
        // length; the slice holds only what that press sent.
        std::vector<std::string> all = server->batches();
        return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
    }

    // The account's rows as it shows them, each cell's text.
    QList<QStringList> accountRows() const {
        // Reads each cell's display text, in the order the view shows the rows and columns.
        const QAbstractItemModel& m = window->runAccount().model();
        QList<QStringList> rows;
        for (int r = 0; r < m.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m.columnCount(); ++c)
                cells << m.index(r, c).data().toString();
            rows << cells;
        }
        return rows;
    }
    QStringList accountColumn(AccountColumn column) const {
        // AccountColumn's integer value serves as the column index.
        QStringList cells;
        for (const QStringList& row : accountRows())
            cells << row[static_cast<int>(column)];
        return cells;
    }
    QString accountSummaryText() const {
        return control<QLabel>(window->runAccount(), "RunAccountSummary")->text();
    }

private slots:
    void initTestCase() {
        startServer();
        RawConnection c(server->odbcString());
        // A database without the product's tables, where a script about them fails.
        RawStatement(c).run("CREATE DATABASE [KUZ_BOS_" + y + "]");
    }
    void cleanupTestCase() { stopServer(); }

    void init() {
        openWindow();
        // Attached before connecting, so the tester also sees any change the connection makes.
        accountTester = std::make_unique<QAbstractItemModelTester>(&window->runAccount().model());
        QVERIFY(connectWindow());
    }

    void cleanup() {
        // Clears the asker and chooser hooks so that one test's stubs do not answer in the next.
        TransactionPrompt::setAsker({});
        FileDialog::setChooser({});
        accountTester.reset();
        closeWindow();
    }

    // A GO line ends a batch in any letter case, and "GO 2" sends its batch twice. The USE in the
    // first batch moves the later batches to ANKARA, as the database column of the log shows.
    void execSqlSendsEachBatchOnItsOwn() {
        window->memo().replace(QStringLiteral("USE [%1]\r\nGO\r\nCREATE TABLE GO_EXEC (A INT)\r\n"
                                              "go\r\nINSERT INTO GO_EXEC VALUES (1)\r\nGO 2\r\n")
                                   .arg(db("ANKARA")));
        ErrorBoxCatcher box;
        const size_t mark = server->batches().size();
        press(button(*window, "Button3"));
        const std::string ankara = "KUZ_ANKARA_" + y;
        // Four batches: the USE once from master, the CREATE once, and the INSERT twice because of
        // "GO 2". Each batch keeps its own trailing line break.
        const std::vector<std::string> expected = {
            "master\tUSE [" + ankara + "]\\r\\n", ankara + "\tCREATE TABLE GO_EXEC (A INT)\\r\\n",
            ankara + "\tINSERT INTO GO_EXEC VALUES (1)\\r\\n",
            ankara + "\tINSERT INTO GO_EXEC VALUES (1)\\r\\n"};
        QCOMPARE(batchesSince(mark), expected);
        QCOMPARE(window->statusText(), db("ANKARA"));
        QCOMPARE(box.count, 0);
    }

    // The same failure is checked through ExecSQL and through Open.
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

    // Open shows B from the second batch, not the USE after it; the USE still ran, so the current
    // database has changed.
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
        // No batch returns rows here, so Open fails just as it does with a script sent whole, and
        // the grid it left empty stays empty.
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

    // For each marked database the run switches with USE, then after every batch asks SELECT
    // @@TRANCOUNT, with one more check at the end of the script. That gives six batches per
    // database: USE, UPDATE, check, SELECT 1, check, check.
    void theBatchRunSendsEachBatchAndAccountsForEveryDatabase() {
        setMarks(*window, {db("ANKARA"), db("IZMIR")});
        window->memo().replace(QStringLiteral("UPDATE SABITLER SET SABITKONU = SABITKONU WHERE "
                                              "SABITMODUL = N'22'\r\nGO\r\nSELECT 1"));
        const size_t mark = server->batches().size();
        press(button(*window, "BitBtn1"));
        // After each batch the run asks whether it left a transaction open (then what it did is
        // not yet kept), and after the script as always.
        const std::string izmir = "KUZ_IZMIR_" + y;
        const std::vector<std::string> sent = batchesSince(mark);
        // Requires at least six batches in the slice. The USE of IZMIR is sent from ANKARA, where
        // the previous database's run left the connection.
        const std::vector<std::string> lastDatabase(sent.end() - 6, sent.end());
        const std::vector<std::string> expected = {
            "KUZ_ANKARA_" + y + "\tUSE [" + izmir + "]\\r\\n",
            izmir + "\tUPDATE SABITLER SET SABITKONU = SABITKONU WHERE SABITMODUL = N'22'\\r\\n",
            izmir + "\tSELECT @@TRANCOUNT\\r\\n",
            izmir + "\tSELECT 1\\r\\n",
            izmir + "\tSELECT @@TRANCOUNT\\r\\n",
            izmir + "\tSELECT @@TRANCOUNT\\r\\n"};
        QCOMPARE(lastDatabase, expected);
        QCOMPARE(checkedItems(*window), QStringList());

        QVERIFY(window->runAccount().isVisible());
        QCOMPARE(accountColumn(AccountColumn::Database), (QStringList{db("ANKARA"), db("IZMIR")}));
        QCOMPARE(accountColumn(AccountColumn::Outcome), (QStringList{u"ok"_s, u"ok"_s}));
        // The count runs on the window's connection, which the run leaves in IZMIR, so it equals
        // the rows that the UPDATE changed there.
        Query count(window->connection(), u"Count"_s);
        count.setSql(u"SELECT COUNT(*) AS N FROM SABITLER WHERE SABITMODUL = N'22'"_s);
        count.open();
        QCOMPARE(accountColumn(AccountColumn::RowsAffected).last(),
                 QString::number(count.asInt(0, 0)));
        // Only the start of the summary is compared; what follows the parenthesis is left out.
        QVERIFY(accountSummaryText().startsWith(u"2 databases: 2 ok, 0 failed ("_s));
    }

    // Sent again there, the kept batches would run twice: the database leaves the run.
    void aBatchFailingAfterKeptOnesLeavesItsDatabaseUnchecked() {
        // In ANKARA the script runs whole; in BOS the CREATE TABLE is kept before the second batch
        // fails, and the run stops there, so KONYA is never reached and keeps its mark.
        setMarks(*window, {db("ANKARA"), db("BOS"), db("KONYA")});
        window->memo().replace(
            QStringLiteral("CREATE TABLE GO_KEPT (A INT)\r\nGO\r\nSELECT COUNT(*) FROM DEMHAR"));
        ErrorBoxCatcher box;
        press(button(*window, "BitBtn1"));
        QTRY_COMPARE(box.count, 1);
        const QString failure = u"Invalid object name 'DEMHAR'. (batch 2, lines 3 to 3)"_s;
        const QString kept =
            u"The batches before 2 were kept in %1: it is left unchecked, so that the next run "
            u"does not send the script there again; finish it by hand."_s.arg(db("BOS"));
        // The error box puts the failure and the note on separate lines; the account's message
        // column, checked below, joins them with spaces after a prefix.
        QCOMPARE(box.text, failure + u'\n' + kept);
        QCOMPARE(checkedItems(*window), QStringList{db("KONYA")});
        QCOMPARE(accountColumn(AccountColumn::Outcome),
                 (QStringList{u"ok"_s, u"may have partly run"_s, u"not run"_s}));
        QCOMPARE(accountColumn(AccountColumn::Message)[1],
                 u"(the batches before 2 kept) "_s + failure + u' ' + kept);
        QVERIFY(accountSummaryText().startsWith(
            u"3 databases: 1 ok, 0 failed, 1 may have partly run, 1 not run ("_s));

        // The next run takes the rest, and leaves the database that partly ran alone.
        const size_t mark = server->batches().size();
        press(button(*window, "BitBtn1"));
        QCOMPARE(box.count, 1);
        for (const std::string& batch : batchesSince(mark))
            QVERIFY(batch.find("USE [KUZ_BOS") == std::string::npos);
        QCOMPARE(checkedItems(*window), QStringList());
        QCOMPARE(accountColumn(AccountColumn::Database), QStringList{db("KONYA")});
    }

    // A failure before anything of the script was kept is as it always was: the database keeps
    // its mark, and the next run sends it the whole script again.
    void aFirstBatchThatRanNothingKeepsItsMark() {
        // BOS lacks DEMHAR, so the first batch fails with nothing kept: the outcome is "failed"
        // and the mark stays.
        setMarks(*window, {db("BOS")});
        window->memo().replace(QStringLiteral("SELECT COUNT(*) FROM DEMHAR\r\nGO\r\nSELECT 1"));
        ErrorBoxCatcher box;
        press(button(*window, "BitBtn1"));
        QTRY_COMPARE(box.count, 1);
        QCOMPARE(box.text, u"Invalid object name 'DEMHAR'. (batch 1, lines 1 to 1)"_s);
        QCOMPARE(checkedItems(*window), QStringList{db("BOS")});
        QCOMPARE(accountColumn(AccountColumn::Outcome), QStringList{u"failed"_s});
    }

    void theAccountIsCopiedAndSaved() {
        setMarks(*window, {db("BURSA")});
        window->memo().replace(
            QStringLiteral("UPDATE SABITLER SET SABITKONU = SABITKONU WHERE SABITMODUL = N'22'"));
        press(button(*window, "BitBtn1"));
        RunAccount& account = window->runAccount();
        const QStringList row = accountRows().value(0);
        // Cells 1 and 3 are Outcome and Rows affected, in the order the copied header below lists
        // them.
        QCOMPARE(row.value(1), u"ok"_s);
        QVERIFY(row.value(3).toInt() > 0); // a script without GO counts its rows too

        press(button(account, "RunAccountCopy"));
        // The copy is tab-separated, with a header line first.
        const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n');
        QCOMPARE(lines.value(0), u"Database\tOutcome\tTime\tRows affected\tMessage"_s);
        QVERIFY(lines.value(1).startsWith(db("BURSA") + u"\tok\t"_s));

        std::optional<QString> answer = QString::fromStdString((dir->path() / "hesap").string());
        // The chooser captures answer by reference, so changing answer before the second save
        // changes the path that the save gets.
        FileDialog::setChooser([&](FileDialog::Kind, const QString&) { return answer; });
        press(button(account, "RunAccountSave")); // a name without an extension gets .csv
        const std::string csv = readFile(dir->path() / "hesap.csv");
        // The saved file starts with the UTF-8 byte order mark, then comma-separated lines ending
        // in CR LF.
        QVERIFY(csv.starts_with("\xEF\xBB\xBF"
                                "Database,Outcome,Time,Rows affected,Message\r\n" +
                                db("BURSA").toStdString() + ",ok,"));

        ErrorBoxCatcher box;
        // A path inside a folder that does not exist makes the save fail, and the error box names
        // the file.
        answer = QString::fromStdString((dir->path() / "yok" / "hesap.csv").string());
        press(button(account, "RunAccountSave"));
        QTRY_COMPARE(box.count, 1);
        QVERIFY(box.text.contains(u"hesap.csv"_s));
    }

    // The user kept a transaction of their own open: the run does not start, and says of every
    // database that it was not run.
    void aRunThatDoesNotStartListsEveryDatabaseAsNotRun() {
        // ExecSQL runs BEGIN TRAN and leaves the connection inside a transaction before the run is
        // asked for.
        window->memo().replace(u"BEGIN TRAN"_s);
        press(button(*window, "Button3"));
        // The stub answers the run's open-transaction prompt with KeepOpen, so the run never
        // starts.
        TransactionPrompt::setAsker([](int) { return OpenTransactionChoice::KeepOpen; });
        setMarks(*window, {db("ANKARA"), db("BURSA")});
        press(button(*window, "BitBtn1"));
        QCOMPARE(accountColumn(AccountColumn::Outcome), (QStringList{u"not run"_s, u"not run"_s}));
        QVERIFY(accountSummaryText().startsWith(u"2 databases: 0 ok, 0 failed, 2 not run ("_s));
        // Rolls the transaction back before cleanup closes the window.
        window->memo().replace(u"ROLLBACK"_s);
        press(button(*window, "Button3"));
    }
};

int main(int argc, char** argv) {
    // The application object is made before the test object, since the window's widgets need it;
    // qExec runs every private slot with init and cleanup around each.
    KuzApplication app(argc, argv);
    BatchAccountWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "batch_account_window_test.moc"
