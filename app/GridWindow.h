#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QTableView;

namespace kuz {

class Query;
class QueryModel;
struct ReportColumn;

// The grid window: shows what the main window's report query holds, read-only, in the
// report's columns (the fixed-asset reports' 21). Created hidden at start; closing it only
// hides it. A right click on the column titles lists the columns with check marks to show or
// hide them.
class GridWindow : public QWidget {
    Q_OBJECT
public:
    GridWindow(Query& reportQuery, const std::vector<ReportColumn>& columns,
               QWidget* parent = nullptr);
    ~GridWindow() override;

    // The columns of the report the query is about to hold, in the grid's order, with their
    // captions, widths and hidden ones. The same list again changes nothing: the user's widths
    // and hidden columns stay.
    void showColumns(const std::vector<ReportColumn>& columns);

    // The header's column list: one checkable entry per column, checked when shown.
    std::unique_ptr<QMenu> columnMenu();

private:
    // Gives the grid's sections the widths and hidden marks of the columns shown.
    void shapeColumns();
    void showColumnMenu(const QPoint& at);
    void fitRows();

    const std::vector<ReportColumn>* columns_ = nullptr; // the report's columns shown
    QueryModel* model_ = nullptr; // DataSource1: the report's columns of the report query
    QTableView* grid_ = nullptr;  // cxGrid1DBTableView1: the rows, read-only
    QLabel* footer_ = nullptr;    // cxGrid1Footer: the grid's footer
};

} // namespace kuz
