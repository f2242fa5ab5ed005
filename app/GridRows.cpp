/*
 * Reads every row of a grid's model in the given columns and passes each row to a sink, for
 * export. allRows picks the reader by the model's type. A QueryModel is read from the query's
 * values and field descriptions, and a CollectedModel from its table's per-row values and columns.
 * Any other model falls back to cell texts with empty column descriptions. shownColumns and
 * columnTitles give the columns in on-screen order and their titles.
 */
#include "GridRows.h"

#include "CollectedModel.h"
#include "CollectedTable.h"
#include "QueryModel.h"

#include <QHeaderView>
#include <QTableView>
#include <algorithm>

namespace kuz::grid {
namespace {

void queryRows(const QueryModel& model, const std::vector<int>& columns, const RowSink& sink) {
    Query& query = model.query();
    if (!query.isOpen())
        return;
    // Every row of the result, also those still on the server.
    query.fetchRest();
    std::vector<int> fields;
    std::vector<ResultColumn> described;
    for (int column : columns) {
        // fieldOf maps a grid column to the query's field, negative when the result has no such
        // field.
        const int f = model.fieldOf(column);
        fields.push_back(f);
        // A fixed column the result does not have stays empty.
        described.push_back(f < 0 ? ResultColumn{}
                                  : ResultColumn{query.fieldName(f), query.fieldKind(f),
                                                 query.fieldSqlType(f), query.fieldScale(f)});
    }
    // One buffer serves every row: the sink gets a reference to it, which is overwritten for the
    // next row, so the sink must copy anything it keeps.
    std::vector<FieldValue> values(columns.size());
    for (qsizetype row = 0; row < query.recordCount(); ++row) {
        for (size_t c = 0; c < fields.size(); ++c)
            values[c] = fields[c] < 0 ? FieldValue{} : query.value(fields[c], row);
        sink(values, described);
    }
}

void collectedRows(const CollectedTable& table, const std::vector<int>& columns,
                   const RowSink& sink) {
    std::vector<FieldValue> values(columns.size());
    // The descriptions are refilled for each row, since rows from different databases may describe
    // the same column differently.
    std::vector<ResultColumn> described(columns.size());
    for (qsizetype row = 0; row < table.rowCount(); ++row) {
        const std::vector<FieldValue>& all = table.values(row);
        const std::vector<ResultColumn>& allColumns = table.columns(row);
        for (size_t c = 0; c < columns.size(); ++c) {
            const auto from = static_cast<size_t>(columns[c]);
            // A column past the end of this row's values gives an empty value and an empty
            // description.
            values[c] = from < all.size() ? all[from] : FieldValue{};
            described[c] = from < allColumns.size() ? allColumns[from] : ResultColumn{};
        }
        sink(values, described);
    }
}

void cellTexts(const QAbstractItemModel& model, const std::vector<int>& columns,
               const RowSink& sink) {
    // Every description stays empty here: only text values reach the sink.
    const std::vector<ResultColumn> described(columns.size());
    std::vector<FieldValue> values(columns.size());
    for (int row = 0; row < model.rowCount(); ++row) {
        for (size_t c = 0; c < columns.size(); ++c) {
            // The edit text is the whole value where a model gives one.
            const QModelIndex index = model.index(row, columns[c]);
            const QVariant whole = model.data(index, Qt::EditRole);
            // When EditRole gives an invalid variant, the DisplayRole text is used; either way the
            // value is passed on as a string.
            values[c] = (whole.isValid() ? whole : model.data(index, Qt::DisplayRole)).toString();
        }
        sink(values, described);
    }
}

} // namespace

std::vector<int> shownColumns(const QTableView& grid) {
    std::vector<int> columns;
    const QAbstractItemModel* model = grid.model();
    for (int c = 0; model && c < model->columnCount(); ++c)
        if (!grid.isColumnHidden(c))
            columns.push_back(c);
    const QHeaderView* header = grid.horizontalHeader();
    // Sorted by visual index, so a column moved by the user is exported where it is shown.
    std::ranges::sort(columns, {}, [header](int c) { return header->visualIndex(c); });
    return columns;
}

QStringList columnTitles(const QAbstractItemModel& model, const std::vector<int>& columns) {
    QStringList titles;
    for (int c : columns)
        titles << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return titles;
}

void allRows(const QAbstractItemModel& model, const std::vector<int>& columns,
             const RowSink& sink) {
    // qobject_cast tells the model types apart at run time; a model of neither type is read
    // through its cells.
    if (const auto* query = qobject_cast<const QueryModel*>(&model))
        queryRows(*query, columns, sink);
    else if (const auto* collected = qobject_cast<const CollectedModel*>(&model))
        collectedRows(collected->table(), columns, sink);
    else
        cellTexts(model, columns, sink);
}

} // namespace kuz::grid
