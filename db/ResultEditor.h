#pragma once

#include "ParameterizedCommand.h"
#include "Query.h"
#include "SelectSource.h"

#include <QObject>
#include <QString>
#include <optional>
#include <set>
#include <vector>

namespace kuz {

class Connection;

// A field's value from what the user typed, in the field's kind: an empty text is NULL for
// every kind but text. Throws with "'x' is not a valid integer value" and the like.
FieldValue fieldValueFromText(FieldKind kind, int scale, const QString& text);

// A statement that writes one row, with its "?" markers' values in order.
struct RowStatement {
    QString sql;
    std::vector<Parameter> parameters;
};

// The table a row is written to, with how a row of it is found again: by its primary key, or,
// for a table without one, by all of its columns.
struct RowTarget {
    QString schema; // empty: the default schema
    QString table;
    bool byPrimaryKey = true;

    QString qualifiedName() const;
};

// One column of a row statement: its name, its kind and its value.
struct ColumnValue {
    QString column;
    Parameter value;
};

// The statements that write a row. The row is found by the key columns' original values (a
// NULL one by IS NULL). Without a primary key, UPDATE and DELETE touch the row only when
// exactly one row of the table has all these values, so that they never change another one.
RowStatement updateStatement(const RowTarget& target, const std::vector<ColumnValue>& changes,
                             const std::vector<ColumnValue>& key);
RowStatement insertStatement(const RowTarget& target, const std::vector<ColumnValue>& values);
RowStatement deleteStatement(const RowTarget& target, const std::vector<ColumnValue>& key);

// Writes the changes a user makes to the rows of an opened query back to the table they came
// from, one row at a time: the changes of a row are kept in the query (so every view shows
// them) until the row is posted; a deleted row goes at once. The table is found from the
// query's text and its columns and key from the server's catalogue views, when first needed.
// A result that cannot be tied to one table is read-only, and every attempt to change it
// fails with the reason. A result fetched in blocks is read to its end before its first edit.
class ResultEditor : public QObject {
    Q_OBJECT
public:
    // Posts the pending row before the query closes, through the query's before-close call,
    // which it holds until it goes.
    ResultEditor(Query& query, Connection& connection, QObject* parent = nullptr);
    ~ResultEditor() override;

    // Whether the rows can be changed; when not, readOnlyReason() says why. The first call
    // after the query opens looks at the server's catalogue.
    bool editable();
    QString readOnlyReason();
    // Whether the field shows a column of the table as it stands.
    bool fieldEditable(int field);
    // Throw with the reason when no row, or this field, can be changed.
    void checkRowsEditable();
    void checkEditable(int field);

    // Sets a field of the row from the text the user typed. The row becomes the pending row;
    // another pending row is posted first.
    void setText(qsizetype row, int field, const QString& text);
    // A new, empty row at the position, pending until posted; another pending row is posted
    // first.
    void insertRow(qsizetype at);
    bool hasPending() const { return pending_.has_value(); }
    qsizetype pendingRow() const { return pending_ ? pending_->row : -1; }
    // Writes the pending row to the server. On failure it throws and the row stays pending
    // with the user's values. An inserted row that was left untouched is dropped.
    void post();
    // Drops the pending changes: an inserted row goes, a changed row gets its values back.
    void cancel();
    // Deletes the row on the server and from the query.
    void deleteRow(qsizetype row);

private:
    struct Pending {
        qsizetype row = -1;
        bool inserted = false;
        std::vector<FieldValue> original;
        std::set<int> changed;
    };
    struct Resolved {
        QString reason;
        RowTarget target;
        std::vector<QString> columnOfField; // empty where the field is not a column
        std::vector<int> keyFields;
    };

    void opened();
    const Resolved& resolve();
    Resolved lookUp(const SelectSource& source);
    void checkDatabase() const;
    std::vector<ColumnValue> keyOf(const std::vector<FieldValue>& row);
    ColumnValue columnValue(int field, const FieldValue& value);

    Query& query_;
    Connection& connection_;
    QString database_;
    std::optional<Resolved> resolved_;
    std::optional<Pending> pending_;
};

} // namespace kuz
