#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableView;

namespace kuz {

class CollectedModel;
class CollectedTable;
class Connection;
class FetchStatusBar;
class Query;
class QueryModel;
class ResultEditor;

// The result window: both grids show the rows of the main window's script query and share its
// current row. Created hidden at start; closing it only hides it, and the next Open shows it
// again in its place.
//
// A result read from one table can be edited in either grid: a changed or inserted row
// (Insert) is written to the table when the current row moves to another one or the window
// closes, a row goes with Ctrl+Delete after a confirmation, Esc drops the current row's
// changes. A result that cannot be written back refuses every edit with the reason.
//
// Its status bar says how many rows are shown; a large result's rows keep coming after the
// first are shown, and its "Cancel" stops them (see FetchStatusBar).
class ResultWindow : public QWidget {
    Q_OBJECT
public:
    ResultWindow(Query& scriptQuery, Connection& connection, QWidget* parent = nullptr);
    ~ResultWindow() override;

    // Asks the user to confirm a deletion; tests put their answer in place of the box.
    using Confirm = std::function<bool(const QString& question)>;
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
    ResultEditor& editor() { return *editor_; }

    // The merged rows of the checked databases in place of the script's rows, read-only, in a
    // grid of their own and without the lower grid, until showScriptRows.
    void showCollected(std::shared_ptr<const CollectedTable> table);
    // The script query's rows in both grids, as designed.
    void showScriptRows();
    // The grid of rows shown at the top: the script's or the merged ones.
    const QTableView& shownRows() const;

    // The lower grid's columns: the voucher statement's fields, with their widths.
    static const QStringList lowerGridFields;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followCurrentRow(QTableView* from, QTableView* to, int row);
    void fitRows();
    // Writes the pending row; on failure shows why and puts the current row back on it.
    bool postPending();
    void moveTo(int row);
    void insertRow(QTableView* grid);
    void deleteRow(QTableView* grid);
    void reportLater(const QString& message);

    std::unique_ptr<ResultEditor> editor_;
    Confirm confirm_;

    QueryModel* upperModel_ = nullptr;         // DataSource1: every column of the script's rows
    QueryModel* lowerModel_ = nullptr;         // the voucher columns of the same rows
    QPushButton* sortButton_ = nullptr;        // Button1 "Sırala": does nothing, as designed
    QTableView* upperGrid_ = nullptr;          // DBGrid1: every column
    QWidget* lowerPanel_ = nullptr;            // cxGrid1: the lower grid and its footer
    QTableView* lowerGrid_ = nullptr;          // cxGrid1DBTableView1: the voucher columns
    QLabel* lowerFooter_ = nullptr;            // cxGrid1Footer: the lower grid's footer
    CollectedModel* collectedModel_ = nullptr; // the merged rows of the checked databases
    QTableView* collectedGrid_ = nullptr;      // CollectedGrid: those rows, read-only
    FetchStatusBar* fetchStatus_ = nullptr;    // FetchStatus: the rows shown, and Cancel
    bool following_ = false;
};

} // namespace kuz
