#pragma once

#include "Query.h"

#include <QString>
#include <vector>

namespace kuz {

// How a sheet column takes its result column.
enum class CellKind { Text, Integer, Number, Date };

// How the grid window shows a report's column.
struct GridColumn {
    int position;    // from the left, 0 first; the grid's order may differ from the query's
    QString caption; // empty: the field's name
    int width;       // pixels; 0: the grid's default
    bool hidden = false;
};

// One column of a report, everywhere it appears: the report query declares its field, the
// workbook's sheet heads it with a caption of its own and writes its values as one kind of
// cell, and the grid window shows it.
struct ReportColumn {
    FieldDef field;
    QString sheetCaption; // the sheet's row 1
    CellKind cellKind;
    GridColumn grid;
};

// The columns of the fixed-asset reports, in the order the report query declares them and the
// sheet shows them (DONEM before DMHYIL; the grid shows DMHYIL first).
const std::vector<ReportColumn>& assetColumns();

// The report query's declared fields, in the list's order.
std::vector<FieldDef> declaredFields(const std::vector<ReportColumn>& columns);

// The columns in the grid's order, from its left.
std::vector<const ReportColumn*> inGridOrder(const std::vector<ReportColumn>& columns);

} // namespace kuz
