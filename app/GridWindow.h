#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>

class QLabel;
class QMenu;
class QTableView;

namespace kuz {

class Query;
class QueryModel;

// The grid window: shows what the main window's report query holds, read-only, in the
// report's 21 columns. Created hidden at start; closing it only hides it. A right click on the
// column titles lists the columns with check marks to show or hide them.
class GridWindow : public QWidget {
    Q_OBJECT
public:
    explicit GridWindow(Query& reportQuery, QWidget* parent = nullptr);
    ~GridWindow() override;

    struct Column {
        QString field;
        QString caption; // empty: the field's name
        int width;       // 0: the grid's default
        bool hidden;
    };
    static const std::vector<Column>& columns();

    // The header's column list: one checkable entry per column, checked when shown.
    std::unique_ptr<QMenu> columnMenu();

private:
    void showColumnMenu(const QPoint& at);
    void fitRows();

    QueryModel* model_ = nullptr; // DataSource1: the report's columns of the report query
    QTableView* grid_ = nullptr;  // cxGrid1DBTableView1: the rows, read-only
    QLabel* footer_ = nullptr;    // cxGrid1Footer: the grid's footer
};

} // namespace kuz
