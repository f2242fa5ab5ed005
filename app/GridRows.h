#pragma once

#include "Query.h"

#include <QStringList>
#include <functional>
#include <vector>

class QAbstractItemModel;
class QTableView;

namespace kuz::grid {

// One row of a grid as the table writers take it: its values whole and in their own types,
// with the columns they were described by (the same column may differ from row to row in a
// grid of several databases' rows).
using RowSink = std::function<void(const std::vector<FieldValue>& values,
                                   const std::vector<ResultColumn>& columns)>;

// The columns a grid shows, in the order it shows them: what an export of it takes.
std::vector<int> shownColumns(const QTableView& grid);

// The titles of those columns.
QStringList columnTitles(const QAbstractItemModel& model, const std::vector<int>& columns);

// Every row of the grid's model, in those columns, whatever the grid has fetched or shows: the
// one place where an export reads a grid's rows. A query's rows come as the query holds them,
// the merged rows as each database gave them; another model's cells as their whole texts.
void allRows(const QAbstractItemModel& model, const std::vector<int>& columns, const RowSink& sink);

} // namespace kuz::grid
