// The titles of the view-style grids (the result window's lower grid, the grid window): each
// is read whole within its column's designed width, on more lines where it must.
#include "GridStyle.h"
#include "GridWindow.h"
#include "KuzApplication.h"
#include "MainWindow.h"
#include "ResultWindow.h"
#include "support/MainWindowHelpers.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

namespace {

// The width left for a title's text is the section minus the header margin on each side: a
// 100-pixel section with a 4-pixel margin leaves 92.
int textWidth(QHeaderView* header, int section) {
    return header->sectionSize(section) -
           2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
}

} // namespace

// Each test gets a new MainWindow that is not connected; only the grids' designed columns and
// titles are used.
class GridTitlesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

private slots:
    void init() { window = std::make_unique<MainWindow>(); }
    void cleanup() { window.reset(); }

    void aTitleIsCutIntoLinesThatFit_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("expected"); // empty: any cut whose lines fit
        QTest::newRow("fits") << u"AMOR YÜZDE"_s << 300 << QStringList{u"AMOR YÜZDE"_s};
        QTest::newRow("at the blank")
            << u"AMOR YÜZDE"_s << 60 << QStringList{u"AMOR"_s, u"YÜZDE"_s};
        QTest::newRow("after a dot")
            << u"DUZ.ONC.AKTFF"_s << 80 << QStringList{u"DUZ.ONC."_s, u"AKTFF"_s};
        // The name has no blank or dot to cut at, so no exact lines are expected; any cut passes
        // if its lines fit and keep every letter.
        QTest::newRow("one long name, anywhere") << u"MUHHAREVRAKTAR"_s << 60 << QStringList();
        // An empty title must come back as one empty line, which split gives for an empty string.
        QTest::newRow("empty") << QString() << 60 << QStringList{QString()};
    }
    void aTitleIsCutIntoLinesThatFit() {
        QFETCH(QString, title);
        QFETCH(int, width);
        QFETCH(QStringList, expected);
        const QFont font =
            gridView(window->gridWindow(), "cxGrid1DBTableView1")->horizontalHeader()->font();
        // wrappedTitle returns the lines joined with '\n'.
        const QStringList lines = grid::wrappedTitle(title, font, width).split(u'\n');
        if (!expected.isEmpty())
            QCOMPARE(lines, expected);
        // The lines joined back, with blanks removed, must equal the title with blanks removed: a
        // cut may drop a blank, but never a letter or a dot.
        QCOMPARE(lines.join(QString()).remove(u' '), QString(title).remove(u' '));
        for (const QString& line : lines)
            QVERIFY2(QFontMetrics(font).horizontalAdvance(line) <= width, qPrintable(line));
    }

    // Every title of both grids, at the designed widths, within its column and the title
    // row's height.
    void everyTitleIsReadWhole_data() {
        QTest::addColumn<QString>("form");
        QTest::newRow("grid window") << u"Form3"_s;
        QTest::newRow("result window, lower grid") << u"Form2"_s;
    }
    void everyTitleIsReadWhole() {
        QFETCH(QString, form);
        QTableView* view = form == u"Form3"_s
                               ? gridView(window->gridWindow(), "cxGrid1DBTableView1")
                               : gridView(window->resultWindow(), "cxGrid1DBTableView1");
        // The window is shown so the header has its real sizes and style before widths are
        // measured.
        view->window()->show();
        QHeaderView* header = view->horizontalHeader();
        const QFontMetrics metrics(header->font());
        qsizetype mostLines = 1;
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            const QString title = view->model()->headerData(c, Qt::Horizontal).toString();
            const QStringList lines =
                grid::wrappedTitle(title, header->font(), textWidth(header, c)).split(u'\n');
            for (const QString& line : lines)
                QVERIFY2(metrics.horizontalAdvance(line) <= textWidth(header, c),
                         qPrintable(title));
            // lines.size() is a qsizetype, which is why mostLines has that type for std::max.
            mostLines = std::max(mostLines, lines.size());
        }
        QVERIFY(mostLines > 1); // names longer than their designed columns are there
        // The title row must be tall enough for the title with the most lines.
        QVERIFY(header->height() >= mostLines * metrics.lineSpacing());
    }

    // The title row follows a column made wider or narrower by the user.
    void theTitleRowFollowsTheColumnWidths() {
        QTableView* view = gridView(window->resultWindow(), "cxGrid1DBTableView1");
        window->resultWindow().show();
        QHeaderView* header = view->horizontalHeader();
        // The header's height at the designed widths, where some titles wrap.
        const int wrapped = header->height();
        for (int c = 0; c < header->count(); ++c)
            view->setColumnWidth(c, 300);
        const int lineSpacing = QFontMetrics(header->font()).lineSpacing();
        const int oneLine = header->height();
        // At 300 pixels every title fits on one line, so the header must shrink by at least one
        // line spacing.
        QVERIFY(oneLine <= wrapped - lineSpacing);
        view->setColumnWidth(0, 40); // "MUHHAREVRAKTAR" on three lines or more
        // Narrowing column 0 to 40 must grow the header by at least two lines above its one-line
        // height.
        QVERIFY(header->height() >= oneLine + 2 * lineSpacing);
    }
};

int main(int argc, char** argv) {
    KuzApplication app(argc, argv);
    GridTitlesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "grid_titles_test.moc"
