#pragma once

#include "SqlNames.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kuz {

// The table that a script's rows come from, as far as its text tells: the first SELECT that
// gives rows, when it reads one table, with no join, grouping, DISTINCT or UNION. reason says
// in a sentence why the rows cannot be tied to one table; it is empty when they can.
struct SelectSource {
    QString reason;
    QString schema; // as written, or empty for the default schema
    QString table;
    // Fields that show a table's column as it stands, "*" aside: the field's name (its alias,
    // or the column's own) with the column.
    QList<QPair<QString, QString>> columns;
    // Whether "*" (or "alias.*") is among the items: every column of the table is a field.
    bool allColumns = false;
    // Names of fields that are computed (expressions, literals, subqueries).
    QStringList computed;

    bool editable() const { return reason.isEmpty(); }
};

// Reads the batch as T-SQL: comments, strings, [quoted] and "quoted" names are respected.
SelectSource findSelectSource(const QString& batch);

} // namespace kuz
