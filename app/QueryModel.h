#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>

namespace kuz {

class Query;
class ResultEditor;

// The rows of a query for a grid. Without a column list it shows one column per field of the
// result, titled with the field names; with one, exactly those columns, each showing the field
// of its name where the result has one and nothing otherwise. It follows the query: when the
// query closes the grid goes empty, when it opens the grid is rebuilt. With an editor its cells
// can be changed: every field asks to be edited, and the editor decides (and says why not).
// A result opened in blocks (Query::setOpenRows) grows as its rows are fetched: the view asks
// for the next block when it scrolls to the last row fetched (canFetchMore, fetchMore).
class QueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QueryModel(Query& query, QStringList fixedFields = {}, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Rows a fetch asks for.
    static constexpr qsizetype rowsPerFetch = 1000;

    // Cells become editable through the editor; its refusals and failures go to onError.
    void setEditor(ResultEditor* editor, std::function<void(const QString&)> onError);
    ResultEditor* editor() const { return editor_; }

    Query& query() const { return query_; }
    // Titles for the fixed columns; an empty one shows the field's name.
    void setCaptions(QStringList captions) { captions_ = std::move(captions); }
    // Other fixed columns, with their titles: the grid is rebuilt with them.
    void setFixedColumns(QStringList fields, QStringList captions);
    // The query's field shown in a column, or -1.
    int fieldOf(int column) const;

private:
    void rebuild();

    Query& query_;
    QStringList fixedFields_;
    QStringList captions_;
    std::vector<int> fieldOfColumn_;
    ResultEditor* editor_ = nullptr;
    std::function<void(const QString&)> onError_;
    // While the model tells its views of a change: a view that asks for more rows then is
    // told there are none, so that no change starts inside another.
    bool changing_ = false;
};

} // namespace kuz
