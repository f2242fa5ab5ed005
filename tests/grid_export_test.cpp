// The export of the windows' grids to .xlsx and .csv files, against the stand-in; the workbooks
// are read back with openpyxl (support/read_xlsx.py), the CSV files as bytes.
#include "FileDialog.h"
#include "KuzApplication.h"
#include "MainWindow.h"
#include "ResultWindow.h"
#include "RunAccount.h"
#include "support/ConnectedWindow.h"
#include "support/ErrorBoxCatcher.h"
#include "support/MainWindowHelpers.h"
#include "support/RawOdbc.h"
#include "support/RunProgram.h"
#include "support/StandinServer.h"
#include "support/TestFolders.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <map>
#include <sstream>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

namespace {

// A text longer than a cell shows (1,000 characters).
const std::string longText(1500, 'x');

// A CSV file's lines, after its byte-order mark, which it must have.
QStringList csvLines(const std::filesystem::path& file) {
    // Any failure comes back as a single marker line, not an exception, so the caller's QCOMPARE
    // fails and shows the marker beside the expected lines.
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly))
        return {u"(no file)"_s};
    QByteArray bytes = f.readAll();
    // A UTF-8 byte-order mark is the three bytes EF BB BF; a file without it gives one marker
    // line, so any comparison with expected lines fails.
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return {u"(no byte-order mark)"_s};
    // mid(3) skips the mark, so the first title does not start with an invisible character.
    QString text = QString::fromUtf8(bytes.mid(3));
    // The last line's CRLF is dropped first, or split would leave an empty last element:
    // "K\r\n1\r\n2\r\n" gives "K", "1", "2" rather than four items.
    if (text.endsWith(u"\r\n"_s))
        text.chop(2);
    return text.split(u"\r\n"_s);
}

} // namespace

// Each test opens and connects the main window and switches it to the ANKARA database for this
// year; the save dialog is replaced by a chooser that returns `chosen`, so a test sets `chosen`
// and then triggers an export action.
class GridExportTest : public QObject, public ConnectedWindow {
    Q_OBJECT

    const std::string y = std::to_string(thisYear());
    QString chosen; // the file name the dialog gives; empty: the user cancels

    // Builds a name like KUZ_ANKARA_ followed by the current year, the same name initTestCase
    // builds from `y`.
    static QString db(const char* company) {
        return QStringLiteral("KUZ_%1_%2").arg(QString::fromLatin1(company)).arg(thisYear());
    }

    // The names given to file() may lack an extension: file("rows") is passed to the dialog and
    // the export adds .xlsx to it.
    std::filesystem::path file(const char* name) const { return dir->path() / name; }

    // Unlike the fetch tests, this does not check that the result window became visible.
    void openRows(const QString& sql) {
        window->memo().replace(sql);
        press(button(*window, "Button4"));
    }

    // The action is found by its object name among the owner's children, so the test takes the
    // same path as a menu click.
    static void trigger(const QWidget& owner, const char* name) {
        owner.findChild<QAction*>(QString::fromLatin1(name))->trigger();
    }

    // Maps the owner column of the data rows to a window; any name other than main, result or
    // grid, "account" included, gives the batch run's account window.
    const QWidget& windowNamed(const QString& name) const {
        if (name == u"main")
            return *window;
        if (name == u"result")
            return window->resultWindow();
        if (name == u"grid")
            return window->gridWindow();
        return window->runAccount();
    }

    // Every grid filled: the table list, the script's rows, the report query's rows, the
    // account of a batch run, and, last, the merged rows.
    void fillEveryGrid() {
        // A click on the centre of the first database's rectangle fills the table list (DBGrid2).
        QTest::mouseClick(
            databaseList(*window)->viewport(), Qt::LeftButton, {},
            databaseList(*window)->visualItemRect(databaseList(*window)->item(0)).center());
        // The report query is set and opened directly, which fills the grid window's rows.
        window->reportQuery().setSql(u"SELECT DMKKOD, DMKCINSI FROM DEMKART"_s);
        window->reportQuery().open();
        // The marks come before BitBtn1, so the batch runs SELECT 1 in both marked databases and
        // fills the run account.
        setMarks(*window, {db("ANKARA"), db("KONYA")});
        window->memo().replace(u"SELECT 1 AS N"_s);
        press(button(*window, "BitBtn1"));
        openRows(u"SELECT K, TUTAR, MUHHARACIKLAMA FROM TURLER ORDER BY K"_s);
        // The marks are set again before OpenInChecked, which gathers the merged rows from the
        // marked databases.
        setMarks(*window, {db("ANKARA"), db("KONYA")});
        window->findChild<QAction*>(u"OpenInChecked"_s)->trigger();
        // The script query is opened once more with the same SQL after the merged run.
        window->scriptQuery().setSql(u"SELECT K, TUTAR, MUHHARACIKLAMA FROM TURLER ORDER BY K"_s);
        window->scriptQuery().open();
    }

private slots:
    // Both company databases get a TURLER table. Row 1 holds a 1,500-character text, a 19-digit
    // bigint, a NULL and a text with a comma and quotes; row 2 holds a negative decimal, a date
    // without a time and a non-ASCII letter.
    void initTestCase() {
        startServer();
        RawConnection c(server->odbcString());
        for (const char* company : {"ANKARA", "KONYA"})
            RawStatement(c).run(
                "USE [KUZ_" + std::string(company) + "_" + y +
                "]\r\nCREATE TABLE TURLER (K int, TUTAR decimal(28,9), TARIH datetime, "
                "UZUN nvarchar(2000), BUYUK bigint, BOS int, MUHHARACIKLAMA nvarchar(40))\r\n"
                "INSERT INTO TURLER VALUES (1, 12345.678, '2026-03-04 10:30:15.250', N'" +
                longText +
                "', 1234567890123456789, NULL, N'a,\"b\"')\r\n"
                "INSERT INTO TURLER VALUES (2, -0.5, '2026-03-05', N'ş', 7, 3, NULL)");
    }
    void cleanupTestCase() { stopServer(); }

    // The chooser answers only Save dialogs, and only while `chosen` is not empty; any other case
    // gives nullopt, which the export takes as the user cancelling.
    void init() {
        chosen.clear();
        FileDialog::setChooser([this](FileDialog::Kind kind, const QString&) {
            return kind == FileDialog::Kind::Save && !chosen.isEmpty()
                       ? std::optional<QString>(chosen)
                       : std::nullopt;
        });
        openWindow();
        QVERIFY(connectWindow());
        window->memo().replace(u"USE [%1]"_s.arg(db("ANKARA")));
        press(button(*window, "Button3"));
    }
    // The chooser is cleared only after the window is closed, so nothing left over in the window
    // can reach this test's lambda.
    void cleanup() {
        closeWindow();
        FileDialog::setChooser({});
    }

    // The values go whole and in their types, not as the cells show them.
    void theScriptsRowsGoWholeAndTyped() {
        openRows(u"SELECT K, TUTAR, TARIH, UZUN, BUYUK, BOS FROM TURLER ORDER BY K"_s);
        const QTableView* upper = gridView(window->resultWindow(), "DBGrid1");
        // The cell shows 1,001 characters of a 1,500-character value, so the export must take the
        // value and not the shown text.
        QCOMPARE(upper->model()->index(0, 3).data().toString().size(), 1001); // cut in its cell

        chosen = QString::fromStdString(file("rows").string()); // the extension is added
        trigger(*upper, "ExportWorkbook");
        // sheetCells maps "row,column" to the cell's type and value, separated by a tab, and adds
        // entries for the freeze point, the filter, column widths and sheets.
        std::map<std::string, std::string> cells = sheetCells(file("rows.xlsx"));
        // No "2,6" entry: row 1's NULL leaves no cell. The bigint goes as text, the freeze at A2
        // keeps the title row fixed, and the filter covers the titles and both rows.
        const std::map<std::string, std::string> expected = {
            {"1,1", "text\tK"},
            {"1,2", "text\tTUTAR"},
            {"1,3", "text\tTARIH"},
            {"1,4", "text\tUZUN"},
            {"1,5", "text\tBUYUK"},
            {"1,6", "text\tBOS"},
            {"2,1", "number\t1.0"},
            {"2,2", "number\t12345.678"},
            {"2,3", "date\t2026-03-04T10:30:15.250000"},
            {"2,4", "text\t" + longText},
            {"2,5", "text\t1234567890123456789"}, // more digits than a spreadsheet keeps
            {"3,1", "number\t2.0"},
            {"3,2", "number\t-0.5"},
            {"3,3", "date\t2026-03-05T00:00:00"},
            {"3,4", "text\tş"},
            {"3,5", "number\t7.0"},
            {"3,6", "number\t3.0"},
            {"freeze", "A2"},
            {"filter", "A1:F3"}};
        // Widths and the sheet list are removed before comparing; only values, types, freeze and
        // filter are checked.
        for (auto it = cells.begin(); it != cells.end();)
            it = it->first.starts_with("width") || it->first == "sheets" ? cells.erase(it)
                                                                         : std::next(it);
        QCOMPARE(cells, expected);

        chosen = QString::fromStdString(file("rows.csv").string());
        trigger(*upper, "ExportCsv");
        // In CSV, the decimal keeps the column's nine places, the datetime carries milliseconds,
        // and row 1's NULL is an empty last field after the final comma.
        QCOMPARE(
            csvLines(file("rows.csv")),
            (QStringList{u"K,TUTAR,TARIH,UZUN,BUYUK,BOS"_s,
                         u"1,12345.678000000,2026-03-04 10:30:15.250,%1,1234567890123456789,"_s.arg(
                             QString::fromStdString(longText)),
                         u"2,-0.500000000,2026-03-05 00:00:00.000,ş,7,3"_s}));
    }

    // One row for each grid: the owner window's name, as windowNamed reads it, and the grid's
    // object name.
    void everyGridHasTheExportCommands_data() {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("grid");
        QTest::newRow("table list") << u"main"_s << u"DBGrid2"_s;
        QTest::newRow("script's rows") << u"result"_s << u"DBGrid1"_s;
        QTest::newRow("voucher columns") << u"result"_s << u"cxGrid1DBTableView1"_s;
        QTest::newRow("merged rows") << u"result"_s << u"CollectedGrid"_s;
        QTest::newRow("report rows") << u"grid"_s << u"cxGrid1DBTableView1"_s;
        QTest::newRow("batch run's account") << u"account"_s << u"RunAccountGrid"_s;
    }

    // Each grid's context menu exports it: its titles, then a line for each row.
    void everyGridHasTheExportCommands() {
        QFETCH(QString, owner);
        QFETCH(QString, grid);
        // Every grid is filled anew for each data row, because cleanup closes the window.
        fillEveryGrid();
        const QTableView* view = windowNamed(owner).findChild<QTableView*>(grid);
        QVERIFY(view);
        // The commands appear only because the view shows its own actions as its context menu; the
        // last three are a separator with empty text, then Excel and CSV.
        QCOMPARE(view->contextMenuPolicy(), Qt::ActionsContextMenu);
        QStringList captions;
        for (const QAction* a : view->actions())
            captions << a->text();
        QCOMPARE(captions.mid(captions.size() - 3),
                 (QStringList{QString(), u"Excel'e Aktar..."_s, u"CSV'ye Aktar..."_s}));

        const QAbstractItemModel* model = view->model();
        QVERIFY(model->rowCount() > 0);
        chosen = QString::fromStdString(file("grid.csv").string());
        trigger(*view, "ExportCsv");
        const QStringList lines = csvLines(file("grid.csv"));
        // Titles come from the visible columns only, in model order; hidden columns must be left
        // out of the file.
        QStringList titles;
        for (int c = 0; c < model->columnCount(); ++c)
            if (!view->isColumnHidden(c))
                titles << model->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(lines.first(), titles.join(u','));
        // One line per row plus the title line; this holds only while no field contains a CRLF.
        QCOMPARE(lines.size(), model->rowCount() + 1);

        chosen = QString::fromStdString(file("grid.xlsx").string());
        trigger(*view, "ExportWorkbook");
        // The workbook's first cell must be the first visible title, stored as text.
        QCOMPARE(QString::fromStdString(sheetCells(file("grid.xlsx"))["1,1"]),
                 u"text\t"_s + titles.first());
    }

    // What the grid shows is what goes: a hidden column is left out, a moved one comes where
    // it was moved to.
    void theShownColumnsGoInTheOrderShown() {
        openRows(u"SELECT K, TUTAR, TARIH FROM TURLER ORDER BY K"_s);
        QTableView* upper = gridView(window->resultWindow(), "DBGrid1");
        // Visual order K, TUTAR, TARIH becomes TUTAR, TARIH, K after moving section 0 to 2; with
        // TUTAR hidden, the file's columns are TARIH, K.
        upper->setColumnHidden(1, true);
        upper->horizontalHeader()->moveSection(0, 2);
        chosen = QString::fromStdString(file("shown.csv").string());
        trigger(*upper, "ExportCsv");
        QCOMPARE(csvLines(file("shown.csv")),
                 (QStringList{u"TARIH,K"_s, u"2026-03-04 10:30:15.250,1"_s,
                              u"2026-03-05 00:00:00.000,2"_s}));
    }

    // The File menu, its two commands added after "Kaydet", exports the rows the result window
    // shows: the merged rows, each value typed as its own database gave it, or the script's.
    void theFileMenuExportsTheRowsShown() {
        // Dosya1's actions in order: the two export commands sit between Kaydet's separator and a
        // second separator before Çıkış.
        const QList<QAction*> fileMenu = window->findChild<QMenu*>(u"Dosya1"_s)->actions();
        QStringList captions;
        for (const QAction* a : fileMenu)
            captions << a->text();
        QCOMPARE(captions, (QStringList{u"Yeni"_s, u"Aç"_s, u"Kaydet"_s, QString(),
                                        u"Sonuçları Excel'e Aktar..."_s,
                                        u"Sonuçları CSV'ye Aktar..."_s, QString(), u"Çıkış"_s}));

        // In the merged export, column 1 holds each row's database; row 2 is ANKARA's, row 3
        // KONYA's, and the date and decimal keep their types.
        setMarks(*window, {db("ANKARA"), db("KONYA")});
        window->memo().replace(u"SELECT TARIH, TUTAR FROM TURLER WHERE K = 2"_s);
        window->findChild<QAction*>(u"OpenInChecked"_s)->trigger();
        chosen = QString::fromStdString(file("merged.xlsx").string());
        trigger(*window, "ExportResultsWorkbook");
        const std::map<std::string, std::string> cells = sheetCells(file("merged.xlsx"));
        QCOMPARE(QString::fromStdString(cells.at("1,1")), u"text\tDatabase"_s);
        QCOMPARE(QString::fromStdString(cells.at("3,1")), u"text\t"_s + db("KONYA"));
        QCOMPARE(QString::fromStdString(cells.at("3,2")), u"date\t2026-03-05T00:00:00"_s);
        QCOMPARE(QString::fromStdString(cells.at("3,3")), u"number\t-0.5"_s);

        // After a script run the window shows the script's rows, so ExportResultsCsv writes those
        // rather than the merged rows.
        openRows(u"SELECT K FROM TURLER ORDER BY K"_s);
        chosen = QString::fromStdString(file("script.csv").string());
        trigger(*window, "ExportResultsCsv");
        QCOMPARE(csvLines(file("script.csv")), (QStringList{u"K"_s, u"1"_s, u"2"_s}));
    }

    // A cancelled dialog writes nothing; a file that cannot be written is said in the error
    // box, and the file that was there stays.
    void aCancelWritesNothingAndAFailureIsShown() {
        openRows(u"SELECT K FROM TURLER"_s);
        const QTableView* upper = gridView(window->resultWindow(), "DBGrid1");
        // Counts the entries in the test folder, so a test can check that a cancelled export added
        // no file.
        const auto files = [this] {
            return std::distance(std::filesystem::directory_iterator(dir->path()), {});
        };
        const auto before = files();
        // `chosen` is still empty from init, so the chooser returns nullopt and nothing is
        // written.
        trigger(*upper, "ExportCsv");
        QCOMPARE(files(), before);

        // The folder does not exist, so the write fails.
        chosen = QString::fromStdString((dir->path() / "no such folder" / "rows.csv").string());
        ErrorBoxCatcher box;
        trigger(*upper, "ExportCsv");
        // QTRY_COMPARE waits because the error box may only come through the event loop.
        QTRY_COMPARE(box.count, 1);
        QVERIFY2(box.text.startsWith(u"Cannot write "_s + chosen), qPrintable(box.text));
    }
};

// KuzApplication is made before the test object, whose windows need a running application.
int main(int argc, char** argv) {
    KuzApplication app(argc, argv);
    GridExportTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "grid_export_test.moc"
