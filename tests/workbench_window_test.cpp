// The script memo, the file commands, ExecSQL and Open with the result window, against the
// stand-in.
#include "KuzApplication.h"
#include "MainWindow.h"
#include "Query.h"
#include "QueryModel.h"
#include "ResultWindow.h"
#include "support/ConnectedWindow.h"
#include "support/ErrorBoxCatcher.h"
#include "support/MainWindowHelpers.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

// Qt test object whose private slots QTest runs in declaration order, each test wrapped by init
// and cleanup; window, dir and server used below are not declared in this class.
class WorkbenchWindowTest : public QObject, public ConnectedWindow {
    Q_OBJECT

    // What the fake dialogs are asked and answer.
    QStringList proposals;
    // Left empty by init, so every file dialog reports a cancel until a test sets a path;
    // cancelledDialogsChangeNothing relies on that default.
    std::optional<QString> answer;

    // QVERIFY returns only from this helper on failure; the calling test records the failure but
    // goes on running.
    void connectToStandin() { QVERIFY(connectWindow()); }

    // Builds the full path inside the test folder as a QString, so it can be compared with what
    // the dialogs were offered and used as their answer.
    QString path(const char* name) const { return QString::fromStdString((*dir / name).string()); }

private slots:
    // The server is started once for the whole run, while each test gets a fresh window from init.
    void initTestCase() { startServer(); }
    void cleanupTestCase() { stopServer(); }

    // Runs before every test; clearing proposals and answer keeps one test's dialog history from
    // leaking into the next.
    void init() {
        openWindow();
        proposals.clear();
        answer.reset();
        // The lambda captures this and reads answer at call time, so a test can change the answer
        // between two button presses and each dialog sees the value current at that moment.
        FileDialog::setChooser([this](FileDialog::Kind, const QString& proposed) {
            proposals << proposed;
            return answer;
        });
    }

    void cleanup() {
        // Removed before the window closes so no chooser holding this stays installed after the
        // test object's test ends.
        FileDialog::setChooser({});
        closeWindow();
    }

    // Traces line endings: a typed Return is stored as CR LF; appending "SELECT 2" to "SELECT
    // 1\r\nGO" inserts CR LF before it and adds none after, yet appendLine on a cleared memo gives
    // "L\r\n".
    void theMemoEditsLikeAScriptEditor() {
        QPlainTextEdit* memo = control<ScriptEdit>(*window, "Memo1");
        QVERIFY(memo->font().bold());
        QVERIFY(memo->tabChangesFocus());
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("SELECT 1"));
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, QStringLiteral("GO"));
        QCOMPARE(window->memo().text(), QStringLiteral("SELECT 1\r\nGO"));
        window->memo().appendLine(QStringLiteral("SELECT 2"));
        QCOMPARE(window->memo().text(), QStringLiteral("SELECT 1\r\nGO\r\nSELECT 2"));
        window->memo().clear();
        window->memo().appendLine(QStringLiteral("L"));
        QCOMPARE(window->memo().text(), QStringLiteral("L\r\n"));
        // A command's replacement of the text can be undone.
        window->memo().replace(QStringLiteral("SELECT * FROM DEMKART\r\n"));
        // Undo on the widget itself must restore "L\r\n", so replace has to go through the
        // editor's undo stack rather than set the text outright.
        memo->undo();
        QCOMPARE(window->memo().text(), QStringLiteral("L\r\n"));
    }

    // A prepared statement replaces the script in one step: one Ctrl+Z brings the script back.
    void onePressOfCtrlZUndoesAPreparedStatement_data() {
        // Each row names a button's object name; all three are checked against the same script and
        // expectation.
        QTest::addColumn<QString>("button");
        QTest::newRow("EDefter Şifre") << u"EFatSif"_s;
        QTest::newRow("EFatura şifre") << u"Button223"_s;
        QTest::newRow("FişAyrıştır") << u"BitBtn2"_s;
    }
    void onePressOfCtrlZUndoesAPreparedStatement() {
        QFETCH(QString, button);
        window->memo().replace(QStringLiteral("UPDATE T SET A = 1\r\nGO"));
        press(window->findChild<QPushButton*>(button));
        // Only the start is checked, so the exact prepared statement can differ between the three
        // buttons.
        QVERIFY(window->memo().text().trimmed().startsWith(u"SELECT"_s));
        control<ScriptEdit>(*window, "Memo1")->setFocus();
        // One Ctrl+Z must bring back the whole earlier script, which only works if the prepared
        // statement was written as a single undo step.
        QTest::keyClick(control<ScriptEdit>(*window, "Memo1"), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(window->memo().text(), QStringLiteral("UPDATE T SET A = 1\r\nGO"));
    }

    // Button6 opens and Button7 saves; with no answer both dialogs cancel, nothing has been
    // opened, so both were offered an empty name and the folder stays empty.
    void cancelledDialogsChangeNothing() {
        window->memo().replace(QStringLiteral("kalsın"));
        press(button(*window, "Button6"));
        press(button(*window, "Button7"));
        QCOMPARE(window->memo().text(), QStringLiteral("kalsın"));
        QCOMPARE(proposals, (QStringList{QString(), QString()}));
        QVERIFY(std::filesystem::is_empty(dir->path()));
    }

    // Trace: a.sql is written with LF, opened, and shows CR LF; saving proposes a.sql and rewrites
    // it with CR LF; answering "b" creates b.SQL, so a missing extension is added in that case.
    void saveProposesTheLastOpenedFile() {
        writeFile(*dir / "a.sql", "SELECT 'a'\nGO\n");
        answer = path("a.sql");
        press(button(*window, "Button6"));
        QCOMPARE(window->memo().text(), QStringLiteral("SELECT 'a'\r\nGO\r\n"));
        press(button(*window, "Button7")); // proposes a.sql; confirming overwrites it with CR LF
        QCOMPARE(proposals.last(), path("a.sql"));
        QCOMPARE(readFile(*dir / "a.sql"), std::string("SELECT 'a'\r\nGO\r\n"));
        answer = path("b"); // typed without an extension
        press(button(*window, "Button7"));
        QVERIFY(std::filesystem::exists(*dir / "b.SQL"));
        press(button(*window, "Button8")); // New keeps both remembered paths
        QCOMPARE(window->memo().text(), QString());
        // With the answer reset this save is a cancel, made only to see which name is proposed:
        // a.sql from the open dialog, not the later b.SQL.
        answer.reset();
        press(button(*window, "Button7"));
        QCOMPARE(proposals.last(), path("a.sql")); // the open dialog's path wins
    }

    // Saving must reproduce the opened bytes exactly, including the two leading bytes, so the
    // encoding found when opening is kept for saving.
    void aUnicodeScriptIsSavedBackInItsEncoding() {
        const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("\x1E\x01\r\0\n\0", 6);
        writeFile(*dir / "u.sql", utf16);
        answer = path("u.sql");
        press(button(*window, "Button6"));
        QCOMPARE(window->memo().text(), QStringLiteral("Ğ\r\n"));
        press(button(*window, "Button7"));
        QCOMPARE(readFile(*dir / "u.sql"), utf16);
    }

    void openAndSaveFailuresNameTheFile() {
        window->memo().replace(QStringLiteral("kalsın"));
        answer = path("yok.sql");
        ErrorBoxCatcher box;
        press(button(*window, "Button6"));
        // QTRY_COMPARE polls, since the error box may be raised after press returns.
        QTRY_COMPARE(box.count, 1);
        QCOMPARE(box.text, u"Cannot open file "_s + path("yok.sql") +
                               u'.'); // the box ends it with a full stop
        QCOMPARE(window->memo().text(), QStringLiteral("kalsın"));
        writeFile(*dir / "eski.sql", "eski");
        window->openDialog().fileName.clear();
        answer = path("eski.sql");
        {
            // The folder is locked only inside this block, so the box is awaited here before the
            // destructor unlocks it; afterwards the old content must still be intact.
            ImmutableFolder locked(dir->path());
            press(button(*window, "Button7"));
            QTRY_COMPARE(box.count, 2);
        }
        QCOMPARE(box.text, u"Cannot create file "_s + path("eski.sql") + u'.');
        QCOMPARE(readFile(*dir / "eski.sql"), std::string("eski"));
    }

    // Button3 runs ExecSQL; the status text reports the database named by the script's USE.
    void execSqlRunsTheWholeMemoAndNamesTheCurrentDatabase() {
        connectToStandin();
        window->memo().replace(
            QStringLiteral("USE KUZ_ANKARA_%1\nSELECT 1\nGO").arg(kuz::test::thisYear()));
        ErrorBoxCatcher box;
        press(button(*window, "Button3"));
        // GO ends the batch, as in SQL Server's own tools, and never reaches the server.
        QCOMPARE(window->statusText(), u"KUZ_ANKARA_"_s + QString::number(thisYear()));
        // The recorded batch holds line breaks as backslash escapes; the LF typed here arrives as
        // CR LF, and the text before the GO line ends the batch.
        QVERIFY(server->batches().back().ends_with("\\r\\nSELECT 1\\r\\n"));
        QCOMPARE(box.count, 0);
        window->memo().replace(QStringLiteral("USE KUZ_ANKARA_%1\nSELECT 1").arg(thisYear()));
        press(button(*window, "Button3"));
        QCOMPARE(window->statusText(), u"KUZ_ANKARA_"_s + QString::number(thisYear()));
        // Without GO the same text is sent, and the check shows it begins after a tab.
        QVERIFY(server->batches().back().ends_with(
            "\tUSE KUZ_ANKARA_" + std::to_string(thisYear()) + "\\r\\nSELECT 1\\r\\n"));
        // ExecSQL never shows the result window; only Open does.
        QVERIFY(!window->resultWindow().isVisible());
        // An empty script is refused before anything is sent.
        const size_t sent = server->batches().size();
        window->memo().clear();
        press(button(*window, "Button3"));
        QTRY_COMPARE(box.count, 1);
        QCOMPARE(box.text, QStringLiteral("ADOQuery1: Missing SQL property."));
        QCOMPARE(server->batches().size(), sent);
    }

    void openShowsTheRowsInBothGrids() {
        connectToStandin();
        window->memo().replace(
            QStringLiteral("USE KUZ_BURSA_%1\r\nUPDATE MUHHAR SET MUHHARACIKLAMA = N'Güncel' "
                           "WHERE MUHHARREFNO = 1001\r\nSELECT MUHHAREVRAKNO, MUHHARACIKLAMA, "
                           "MUHHARTUTAR FROM MUHHAR WHERE MUHHARREFNO = 1001")
                .arg(thisYear()));
        // Button4 runs Open; the UPDATE runs first, so the row read back already carries the new
        // description.
        press(button(*window, "Button4"));
        ResultWindow& form = window->resultWindow();
        QVERIFY(form.isVisible());
        QAbstractItemModel* upper = gridView(form, "DBGrid1")->model();
        QAbstractItemModel* lower = gridView(form, "cxGrid1DBTableView1")->model();
        QCOMPARE(upper->columnCount(), 3);
        QVERIFY(upper->rowCount() > 0);
        QCOMPARE(upper->headerData(1, Qt::Horizontal).toString(), QStringLiteral("MUHHARACIKLAMA"));
        QCOMPARE(upper->index(0, 1).data().toString(), QStringLiteral("Güncel"));
        // The lower grid's fixed columns show the fields the result has.
        QCOMPARE(lower->columnCount(), 6);
        QCOMPARE(lower->index(0, 1).data().toString(), QStringLiteral("Güncel"));
        QCOMPARE(lower->index(0, 0).data().toString(), QString()); // no MUHHAREVRAKTAR
        QCOMPARE(gridView(form, "cxGrid1DBTableView1")->selectionMode(),
                 QAbstractItemView::ExtendedSelection);
        // The upper grid's columns fit their titles and values, titles from their start.
        QHeaderView* header = gridView(form, "DBGrid1")->horizontalHeader();
        const QFontMetrics metrics(header->font());
        QVERIFY(header->sectionSize(1) >
                metrics.horizontalAdvance(QStringLiteral("MUHHARACIKLAMA")));
        // Fitting is capped: the column is wider than its title but no wider than 320 pixels.
        QVERIFY(header->sectionSize(1) <= 320);
        QVERIFY(header->defaultAlignment() & Qt::AlignLeft);
        // A double click on a column's edge fits it again.
        header->resizeSection(1, 20);
        emit header->sectionHandleDoubleClicked(1);
        QVERIFY(header->sectionSize(1) >
                metrics.horizontalAdvance(QStringLiteral("MUHHARACIKLAMA")));
        // Both grids share the current row.
        if (upper->rowCount() > 1) {
            gridView(form, "DBGrid1")->setCurrentIndex(upper->index(1, 0));
            QCOMPARE(gridView(form, "cxGrid1DBTableView1")->currentIndex().row(), 1);
            // The script query's position follows the grid, so both grids and the query agree on
            // the current row.
            QCOMPARE(window->scriptQuery().position(), 1);
        }
        press(button(form, "Button1")); // "Sırala" does nothing
        QCOMPARE(upper->columnCount(), 3);

        // Closing only hides; ExecSQL assigns the text again and both grids go empty.
        form.close();
        QVERIFY(!form.isVisible());
        window->memo().replace(QStringLiteral("SELECT 1 AS A"));
        press(button(*window, "Button4"));
        QVERIFY(form.isVisible());
        // The same upper model object is reused; reopening with a one-column SELECT replaces its
        // columns.
        QCOMPARE(upper->columnCount(), 1);
        // ExecSQL on the same query leaves both grids without rows even though the window stays
        // open.
        press(button(*window, "Button3"));
        QCOMPARE(upper->rowCount(), 0);
        QCOMPARE(lower->rowCount(), 0);
    }

    void openOfACommandFailsWithoutShowingTheWindow() {
        connectToStandin();
        window->memo().replace(QStringLiteral("USE KUZ_MASTER"));
        ErrorBoxCatcher box;
        press(button(*window, "Button4"));
        QTRY_COMPARE(box.count, 1);
        // A USE returns no result set, so Open fails with this message and the result window stays
        // hidden.
        QCOMPARE(box.text, QStringLiteral("ADOQuery1: CommandText does not return a result set."));
        QVERIFY(!window->resultWindow().isVisible());
    }
};

int main(int argc, char** argv) {
    // The application object is built before the test object, since the test opens widgets; qExec
    // then runs every slot and returns the failure count as the exit code.
    KuzApplication app(argc, argv);
    WorkbenchWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "workbench_window_test.moc"
