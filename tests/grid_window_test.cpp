// The grid window shows the columns of the report its query holds: in the grid's order, with
// the grid's captions, widths and hidden columns, and another report's columns in their place.
#include "AssetColumns.h"
#include "Connection.h"
#include "GridWindow.h"
#include "KuzApplication.h"
#include "Query.h"
#include "support/MainWindowHelpers.h"

#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

using namespace kuz;
using namespace kuz::test;

namespace {

// A report of three columns that the grid shows in another order than the query's.
const std::vector<ReportColumn>& madeUpColumns() {
    static const std::vector<ReportColumn> columns = {
        {{u"A"_s, FieldKind::Text, 10}, u"A"_s, CellKind::Text, {2, u"Third"_s, 0}},
        {{u"B"_s, FieldKind::Integer}, u"B"_s, CellKind::Integer, {0, QString(), 61, true}},
        {{u"C"_s, FieldKind::Real}, u"C"_s, CellKind::Number, {1, u"Second"_s, 73}},
    };
    return columns;
}

struct Shown {
    QStringList captions;
    QList<int> widths;
    QList<bool> hidden;
};

Shown shown(QTableView* view) {
    Shown s;
    for (int c = 0; c < view->model()->columnCount(); ++c) {
        s.captions << view->model()->headerData(c, Qt::Horizontal).toString();
        s.widths << view->columnWidth(c);
        s.hidden << view->isColumnHidden(c);
    }
    return s;
}

} // namespace

class GridWindowTest : public QObject {
    Q_OBJECT

    Connection connection;
    std::unique_ptr<Query> query;
    std::unique_ptr<GridWindow> form;
    QTableView* view = nullptr;

private slots:
    void init() {
        query = std::make_unique<Query>(connection, u"ADOQuery11"_s);
        form = std::make_unique<GridWindow>(*query, assetColumns());
        view = gridView(*form, "cxGrid1DBTableView1");
    }
    void cleanup() {
        form.reset();
        query.reset();
    }

    void anotherReportsColumnsTakeThePlaceOfTheShownOnes() {
        const int defaultWidth = view->horizontalHeader()->defaultSectionSize();
        form->showColumns(madeUpColumns());
        const Shown made = shown(view);
        QCOMPARE(made.captions, (QStringList{u"B"_s, u"Second"_s, u"Third"_s}));
        QCOMPARE(made.hidden, (QList<bool>{true, false, false}));
        QCOMPARE(made.widths.mid(1), (QList<int>{73, defaultWidth}));
        QCOMPARE(form->columnMenu()->actions().size(), 3);
        view->setColumnHidden(0, false); // as the column list's check mark does
        QCOMPARE(view->columnWidth(0), 61);

        // Back to the fixed-asset columns: each as designed, none left as the other report's.
        form->showColumns(assetColumns());
        const Shown back = shown(view);
        QCOMPARE(back.captions.size(), 21);
        QCOMPARE(back.captions.mid(7, 2), (QStringList{u"YIL"_s, u"DONEM"_s}));
        QCOMPARE(back.widths.mid(0, 4), (QList<int>{196, 251, 97, defaultWidth}));
        QCOMPARE(back.hidden.count(true), 1);
        QVERIFY(back.hidden.at(12));
    }

    // The next report of the same columns keeps what the user made of them.
    void theSameColumnsAgainKeepTheUsersWidthsAndHiddenColumns() {
        view->setColumnWidth(1, 300);
        view->setColumnHidden(12, false);
        view->setColumnHidden(0, true);
        form->showColumns(assetColumns());
        QCOMPARE(view->columnWidth(1), 300);
        QVERIFY(!view->isColumnHidden(12));
        QVERIFY(view->isColumnHidden(0));
    }
};

int main(int argc, char** argv) {
    KuzApplication app(argc, argv);
    GridWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "grid_window_test.moc"
