/*
 * Turns edits made in the grid over an open query into statements on the one table its SELECT
 * reads. On first need, resolve maps the query's fields to that table's columns and picks the
 * fields that identify a row: the primary key's columns, or every column when there is none. It
 * caches the result until the query reopens, reading INFORMATION_SCHEMA on the same connection. An
 * edit of one row stays pending in the query's memory and is written as one parameterised UPDATE
 * or INSERT when the user turns to another row, inserts, deletes or closes. A delete is written at
 * once. Every statement must report exactly one row, or the call fails with a message saying why.
 */
#include "ResultEditor.h"

#include "Connection.h"
#include "DbError.h"
#include "QueryColumnTypes.h"

using namespace Qt::StringLiterals;

namespace kuz {
namespace {

[[noreturn]] void fail(const QString& message) {
    // toStdString gives UTF-8 bytes. The function never returns, so callers may end on it without
    // a return.
    throw DbError(message.toStdString());
}

// A number as the user types it: a decimal point or a decimal comma.
QString normalisedNumber(const QString& text) {
    // The comma is taken as the decimal sign only when there is no point: "1,5" becomes "1.5",
    // while "1.234,5" is left as it is and then fails to parse.
    QString t = text.trimmed();
    if (!t.contains(u'.'))
        t.replace(u',', u'.');
    return t;
}

// Builds the condition that finds the row with these key values, appending the parameters in the
// order of their markers. A NULL key value becomes IS NULL with no parameter, since "= NULL"
// matches nothing.
QString whereClause(const RowTarget& target, const std::vector<ColumnValue>& key,
                    std::vector<Parameter>& parameters) {
    QStringList conditions;
    for (const ColumnValue& k : key) {
        if (std::holds_alternative<std::monostate>(k.value.value)) {
            conditions.append(bracketName(k.column) + QStringLiteral(" IS NULL"));
        } else {
            conditions.append(bracketName(k.column) + QStringLiteral(" = ?"));
            parameters.push_back(k.value);
        }
    }
    const QString match = conditions.join(QStringLiteral(" AND "));
    QString where = match;
    if (!target.byPrimaryKey) {
        // Only a row that no other row of the table equals: the statement then touches one.
        where += QStringLiteral(" AND (SELECT COUNT(*) FROM %1 WHERE %2) = 1")
                     .arg(target.qualifiedName(), match);
        // The count repeats the same conditions, so the non-NULL values are appended a second time
        // in the same order for the second set of markers. Key a=1, b NULL gives "a = ? AND b IS
        // NULL AND (SELECT COUNT(*) FROM t WHERE a = ? AND b IS NULL) = 1" with parameters 1, 1.
        for (const ColumnValue& k : key)
            if (!std::holds_alternative<std::monostate>(k.value.value))
                parameters.push_back(k.value);
    }
    return where;
}

// sp_executesql keeps a SET to its own call, so the count comes back whatever the session's
// NOCOUNT says, and the session keeps its setting.
const QString countOn = QStringLiteral("SET NOCOUNT OFF\r\n");

// A value as the failure message of post shows it: NULL bare, text in quotes, reals with 17
// digits.
QString describe(const FieldValue& v) {
    if (std::holds_alternative<std::monostate>(v))
        return QStringLiteral("NULL");
    if (const auto* d = std::get_if<Decimal>(&v))
        return d->toString();
    if (const auto* t = std::get_if<QString>(&v))
        return u'\'' + *t + u'\'';
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return QString::number(*i);
    if (const auto* r = std::get_if<double>(&v))
        return QString::number(*r, 'g', 17);
    return std::get<DateTime>(v).toDisplayText();
}

// Refuses a text longer than its column holds, naming the column: SQL Server would refuse it
// too, but some settings let it cut the value instead, and nothing is to be lost unnoticed.
void checkFits(const ColumnValue& c) {
    const Parameter& p = c.value;
    const auto* text = std::get_if<QString>(&p.value);
    // Values that are not text, columns of no known size and the long types are not measured.
    if (!text || p.columnSize == 0 || p.columnType == SQL_WLONGVARCHAR ||
        p.columnType == SQL_LONGVARCHAR || p.columnType == SQL_LONGVARBINARY)
        return;
    const bool binary = columntypes::isBinaryType(p.columnType);
    // A binary value is counted in bytes from its hex text: "0x1F2A" has 6 characters, minus the 2
    // of the prefix, halved gives 2 bytes.
    const auto length =
        static_cast<std::size_t>(binary ? (text->trimmed().size() - 2) / 2 : text->size());
    if (length > p.columnSize)
        fail(QStringLiteral("The value of column %1 is %2 %3 long, but the column holds at most "
                            "%4: nothing was written.")
                 .arg(c.column)
                 .arg(length)
                 .arg(binary ? u"bytes"_s : u"characters"_s)
                 .arg(p.columnSize));
}

} // namespace

// Text kinds keep what was typed, even a blank text. For every other kind a blank text means NULL.
// A decimal is parsed at the column's scale.
FieldValue fieldValueFromText(FieldKind kind, int scale, const QString& text) {
    if (kind == FieldKind::Text)
        return text;
    if (text.trimmed().isEmpty())
        return std::monostate{};
    bool ok = false;
    switch (kind) {
    case FieldKind::Integer: {
        const qlonglong v = text.trimmed().toLongLong(&ok);
        if (!ok)
            fail(QStringLiteral("'%1' is not a valid integer value").arg(text));
        return std::int64_t{v};
    }
    case FieldKind::Real: {
        const double v = normalisedNumber(text).toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        return v;
    }
    case FieldKind::Decimal: {
        const std::optional<Decimal> d = Decimal::parse(normalisedNumber(text), scale);
        if (!d)
            fail(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        return *d;
    }
    case FieldKind::DateTime: {
        const std::optional<DateTime> when = parseDateTime(text);
        if (!when)
            fail(QStringLiteral("'%1' is not a valid date and time").arg(text));
        return *when;
    }
    case FieldKind::Text:
        break;
    }
    return text;
}

QString RowTarget::qualifiedName() const {
    // The name stands without a schema when none is known.
    return schema.isEmpty() ? bracketName(table) : bracketName(schema) + u'.' + bracketName(table);
}

RowStatement updateStatement(const RowTarget& target, const std::vector<ColumnValue>& changes,
                             const std::vector<ColumnValue>& key) {
    RowStatement s;
    QStringList sets;
    // The SET parameters come first, then whereClause appends the key's, in the order of the
    // markers in the finished statement.
    for (const ColumnValue& c : changes) {
        sets.append(bracketName(c.column) + QStringLiteral(" = ?"));
        s.parameters.push_back(c.value);
    }
    s.sql = countOn +
            QStringLiteral("UPDATE %1 SET %2 WHERE ")
                .arg(target.qualifiedName(), sets.join(QStringLiteral(", "))) +
            whereClause(target, key, s.parameters);
    return s;
}

RowStatement insertStatement(const RowTarget& target, const std::vector<ColumnValue>& values) {
    RowStatement s;
    QStringList columns, markers;
    for (const ColumnValue& c : values) {
        columns.append(bracketName(c.column));
        markers.append(QStringLiteral("?"));
        s.parameters.push_back(c.value);
    }
    // With no values, the row is inserted with DEFAULT VALUES. post passes only the changed
    // fields, so the other columns take their defaults.
    s.sql =
        countOn + (values.empty()
                       ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(target.qualifiedName())
                       : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(target.qualifiedName(), columns.join(QStringLiteral(", ")),
                                  markers.join(QStringLiteral(", "))));
    return s;
}

RowStatement deleteStatement(const RowTarget& target, const std::vector<ColumnValue>& key) {
    RowStatement s;
    s.sql = countOn + QStringLiteral("DELETE FROM %1 WHERE ").arg(target.qualifiedName()) +
            whereClause(target, key, s.parameters);
    return s;
}

ResultEditor::ResultEditor(Query& query, Connection& connection, QObject* parent)
    : QObject(parent), query_(query), connection_(connection) {
    // Each open or close of the query drops the pending edit and the cached table (see opened).
    connect(&query_.notifier(), &QueryNotifier::changed, this, &ResultEditor::opened);
    // Changes the user has not posted are written before the rows go; when that fails, the
    // command that closes the query fails with the reason and the rows stay.
    query_.setBeforeClose([this] {
        if (pending_)
            post();
    });
}

ResultEditor::~ResultEditor() {
    // The hook is cleared so the query does not call into an editor that no longer exists.
    query_.setBeforeClose({});
}

// The pending edit is dropped unwritten here; writing before a close is the job of the hook set in
// the constructor. The database is remembered for checkDatabase.
void ResultEditor::opened() {
    pending_.reset();
    resolved_.reset();
    database_ = query_.isOpen() ? connection_.currentDatabase() : QString();
}

bool ResultEditor::editable() {
    // The first call may fetch the remaining rows and query the catalogue, through resolve.
    return query_.isOpen() && resolve().reason.isEmpty();
}

QString ResultEditor::readOnlyReason() {
    if (!query_.isOpen())
        return QStringLiteral("There are no rows to change.");
    return resolve().reason;
}

bool ResultEditor::fieldEditable(int field) {
    if (!editable())
        return false;
    const Resolved& r = resolve();
    // A field can be edited only when resolve mapped it to a table column.
    return field >= 0 && static_cast<size_t>(field) < r.columnOfField.size() &&
           !r.columnOfField[static_cast<size_t>(field)].isEmpty();
}

void ResultEditor::checkRowsEditable() {
    if (!editable())
        fail(readOnlyReason());
}

void ResultEditor::checkEditable(int field) {
    checkRowsEditable();
    if (!fieldEditable(field))
        fail(QStringLiteral("Field '%1' is not a column of table %2 as it stands, so it cannot "
                            "be changed.")
                 .arg(query_.fieldName(field), resolve().target.qualifiedName()));
}

// Resolves once per opened result and caches it. A failure is kept as a reason instead of being
// thrown, so editable can answer false and readOnlyReason can say why.
const ResultEditor::Resolved& ResultEditor::resolve() {
    if (!resolved_) {
        const SelectSource source = findSelectSource(query_.sql());
        if (!source.editable()) {
            resolved_ = Resolved{source.reason, {}, {}, {}};
        } else {
            try {
                // An edit needs every row: the catalogue is read on the same connection, which
                // serves one result at a time, and the rows keep their places while one is
                // pending. A fetch that ended early (cancelled, at its limit) leaves the rows
                // read editable.
                query_.fetchRest();
                // lookUp's own refusals come back as a reason; only exceptions from the fetch or
                // the catalogue queries reach the catch.
                resolved_ = lookUp(source);
            } catch (const std::exception& e) {
                resolved_ = Resolved{QStringLiteral("These rows cannot be changed: the columns "
                                                    "of table %1 could not be read (%2).")
                                         .arg(source.table, QString::fromUtf8(e.what())),
                                     {},
                                     {},
                                     {}};
            }
        }
    }
    return *resolved_;
}

namespace {

// A text as a SQL literal, N'...' with its quotes doubled.
QString literal(QString text) {
    return u"N'"_s + text.replace(u'\'', u"''"_s) + u'\'';
}

// The table a SELECT reads, as the catalogue names it, with its columns in their order; or why
// it cannot be told.
struct CatalogueTable {
    QString reason;
    QString schema;
    QString table;
    QStringList columns;
};

// The table's columns, in the schema named or, without one, in dbo or the only schema that
// has such a table. name is the table as the script names it.
CatalogueTable findTable(Connection& connection, const SelectSource& source, const QString& name,
                         const QString& database) {
    CatalogueTable found;
    const QString schemaFilter =
        source.schema.isEmpty()
            ? QString()
            : QStringLiteral(" AND UPPER(TABLE_SCHEMA) = UPPER(%1)").arg(literal(source.schema));
    // The catalogue is read through a second Query on the same connection, which is why resolve
    // fetches the rest of the rows first.
    Query catalogue(connection, u"Catalogue"_s);
    catalogue.setSql(QStringLiteral("SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME FROM "
                                    "INFORMATION_SCHEMA.COLUMNS WHERE UPPER(TABLE_NAME) = "
                                    "UPPER(%1)%2 ORDER BY TABLE_SCHEMA, ORDINAL_POSITION")
                         .arg(literal(source.table), schemaFilter));
    catalogue.open();
    QStringList schemas;
    // The first pass gathers the distinct schemas that have the table, in the order the ORDER BY
    // gives.
    for (catalogue.first(); !catalogue.eof(); catalogue.next())
        if (!schemas.contains(catalogue.asText(u"TABLE_SCHEMA"_s)))
            schemas.append(catalogue.asText(u"TABLE_SCHEMA"_s));
    if (schemas.isEmpty()) {
        found.reason = QStringLiteral("These rows cannot be changed: table %1 was not found in "
                                      "database %2.")
                           .arg(name, database);
        return found;
    }
    found.schema = schemas.first();
    if (schemas.size() > 1) {
        // Among several schemas dbo is taken when it is one of them; otherwise the table is
        // ambiguous and refused.
        if (!schemas.contains(u"dbo"_s, Qt::CaseInsensitive)) {
            found.reason = QStringLiteral("These rows cannot be changed: several schemas have a "
                                          "table %1; name the table with its schema.")
                               .arg(source.table);
            return found;
        }
        found.schema = u"dbo"_s;
    }
    // The second pass collects the chosen schema's columns in ordinal order. The schema is
    // compared without case because "dbo" above is written literally. The table name is kept as
    // the catalogue spells it.
    for (catalogue.first(); !catalogue.eof(); catalogue.next())
        if (catalogue.asText(u"TABLE_SCHEMA"_s).compare(found.schema, Qt::CaseInsensitive) == 0) {
            found.columns.append(catalogue.asText(u"COLUMN_NAME"_s));
            found.table = catalogue.asText(u"TABLE_NAME"_s);
        }
    return found;
}

// The columns of the table's primary key in their order; empty when it has none.
QStringList primaryKeyColumns(Connection& connection, const CatalogueTable& table) {
    // The table and schema are matched exactly, since findTable has already supplied them as the
    // catalogue spells them.
    Query catalogue(connection, u"Catalogue"_s);
    catalogue.setSql(
        QStringLiteral(
            "SELECT KCU.COLUMN_NAME FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS TC "
            "JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE KCU ON KCU.CONSTRAINT_NAME = "
            "TC.CONSTRAINT_NAME AND KCU.TABLE_SCHEMA = TC.TABLE_SCHEMA AND KCU.TABLE_NAME = "
            "TC.TABLE_NAME WHERE TC.CONSTRAINT_TYPE = 'PRIMARY KEY' AND TC.TABLE_NAME = %1 AND "
            "TC.TABLE_SCHEMA = %2 ORDER BY KCU.ORDINAL_POSITION")
            .arg(literal(table.table), literal(table.schema)));
    catalogue.open();
    QStringList key;
    for (catalogue.first(); !catalogue.eof(); catalogue.next())
        key.append(catalogue.asText(u"COLUMN_NAME"_s));
    return key;
}

// Each field's column: a plain item of the select list, or a column that "*" brings; empty
// for a field that is no column of the table.
std::vector<QString> columnsOfFields(const Query& query, const SelectSource& source,
                                     const QStringList& columns) {
    // Returns the column as the catalogue spells it, or empty when the table has no such column.
    auto tableColumn = [&](const QString& n) -> QString {
        for (const QString& c : columns)
            if (c.compare(n, Qt::CaseInsensitive) == 0)
                return c;
        return {};
    };
    std::vector<QString> columnOfField;
    QStringList taken;
    for (int f = 0; f < query.fieldCount(); ++f) {
        const QString field = query.fieldName(f);
        QString column;
        // When several select items carry the field's name, the last one decides.
        for (const auto& [alias, col] : source.columns)
            if (alias.compare(field, Qt::CaseInsensitive) == 0)
                column = tableColumn(col);
        // A column that "*" brings counts only when no named item matched the field.
        if (column.isEmpty() && source.allColumns)
            column = tableColumn(field);
        // A field named like a computed item may be that item: it is not written.
        if (source.computed.contains(field, Qt::CaseInsensitive))
            column.clear();
        if (!column.isEmpty() && taken.contains(column, Qt::CaseInsensitive))
            column.clear(); // a column shown twice is written through its first field
        if (!column.isEmpty())
            taken.append(column);
        columnOfField.push_back(column);
    }
    return columnOfField;
}

// The fields that show the identifying columns (the primary key's, or all of them without
// one), added to keyFields; returns why the rows cannot be told apart when a column is not
// shown, empty otherwise. name is the table as the script names it.
QString findKeyFields(const QStringList& identifying, const std::vector<QString>& columnOfField,
                      bool byPrimaryKey, const QString& name, std::vector<int>& keyFields) {
    // Each identifying column takes the first field that shows it. The first column that no field
    // shows stops the search and becomes the reason.
    for (const QString& column : identifying) {
        int field = -1;
        for (size_t f = 0; f < columnOfField.size() && field < 0; ++f)
            if (columnOfField[f].compare(column, Qt::CaseInsensitive) == 0)
                field = static_cast<int>(f);
        if (field < 0)
            return byPrimaryKey
                       ? QStringLiteral("These rows cannot be changed: they do not show column "
                                        "%1 of the primary key of table %2.")
                             .arg(column, name)
                       : QStringLiteral("These rows cannot be changed: table %1 has no primary "
                                        "key, and they do not show all of its columns (%2 is "
                                        "missing), so a row cannot be told apart.")
                             .arg(name, column);
        keyFields.push_back(field);
    }
    return {};
}

} // namespace

ResultEditor::Resolved ResultEditor::lookUp(const SelectSource& source) {
    Resolved r;
    r.target.table = source.table;
    const QString name =
        source.schema.isEmpty() ? source.table : source.schema + u'.' + source.table;
    const CatalogueTable table = findTable(connection_, source, name, database_);
    if (!table.reason.isEmpty()) {
        r.reason = table.reason;
        return r;
    }
    // The target now carries the names as the catalogue spells them, replacing the script's
    // spelling set above.
    r.target.table = table.table;
    r.target.schema = table.schema;
    const QStringList key = primaryKeyColumns(connection_, table);
    r.target.byPrimaryKey = !key.isEmpty();
    r.columnOfField = columnsOfFields(query_, source, table.columns);
    // The identifying columns are the primary key's, or every column of the table when it has
    // none.
    r.reason = findKeyFields(r.target.byPrimaryKey ? key : table.columns, r.columnOfField,
                             r.target.byPrimaryKey, name, r.keyFields);
    return r;
}

void ResultEditor::checkDatabase() const {
    // The statements name the table without a database, so after a change of database they would
    // reach another database's table.
    const QString now = connection_.currentDatabase();
    if (now.compare(database_, Qt::CaseInsensitive) != 0)
        fail(QStringLiteral("The rows came from database %1, but the connection is now in %2: "
                            "nothing was written. Open the rows again.")
                 .arg(database_, now.isEmpty() ? u"no database"_s : now));
}

ColumnValue ResultEditor::columnValue(int field, const FieldValue& value) {
    // The parameter carries the field's kind, scale, SQL type and size, which checkFits and the
    // statement's parameters rely on.
    return {resolve().columnOfField[static_cast<size_t>(field)],
            Parameter{query_.fieldKind(field), value, query_.fieldScale(field),
                      query_.fieldSqlType(field), query_.fieldSize(field)}};
}

std::vector<ColumnValue> ResultEditor::keyOf(const std::vector<FieldValue>& row) {
    std::vector<ColumnValue> key;
    // The key values are taken from the row given, in the order of keyFields.
    for (const int f : resolve().keyFields)
        key.push_back(columnValue(f, row[static_cast<size_t>(f)]));
    return key;
}

// An edit of another row first writes the pending one. The original values are captured only when
// a row's edit begins, so several edits of one row keep the first original for its key and for
// cancel.
void ResultEditor::setText(qsizetype row, int field, const QString& text) {
    checkEditable(field);
    if (pending_ && pending_->row != row)
        post();
    const FieldKind kind = query_.fieldKind(field);
    // asDecimal with row -1 returns zero at the column's scale, which reads the scale without
    // touching a row.
    const int scale = kind == FieldKind::Decimal ? query_.asDecimal(field, -1).scale : 0;
    const FieldValue value = fieldValueFromText(kind, scale, text);
    std::vector<FieldValue> values = query_.rowValues(row);
    if (!pending_)
        pending_ = Pending{row, false, values, {}};
    values[static_cast<size_t>(field)] = value;
    pending_->changed.insert(field);
    // The edited values go into a new slot; the row's earlier values stay stored.
    query_.replaceRow(row, values);
}

void ResultEditor::insertRow(qsizetype at) {
    checkRowsEditable();
    if (pending_)
        post();
    std::vector<FieldValue> empty(static_cast<size_t>(query_.fieldCount()));
    query_.insertRow(at, empty);
    // The pending row is clamped as Query::insertRow clamps: inserting at 99 into 10 rows places
    // the row at 10, and the query then has 11 rows.
    pending_ = Pending{std::clamp<qsizetype>(at, 0, query_.recordCount() - 1), true, empty, {}};
}

void ResultEditor::cancel() {
    if (!pending_)
        return;
    // The pending edit is copied and cleared before the query is changed, since the views are told
    // of the change during these calls.
    const Pending p = *pending_;
    pending_.reset();
    if (p.inserted)
        query_.removeRow(p.row);
    else
        query_.replaceRow(p.row, p.original);
}

void ResultEditor::post() {
    if (!pending_)
        return;
    const Pending& p = *pending_;
    if (p.changed.empty()) {
        cancel(); // an inserted row left untouched, or a row not really changed
        return;
    }
    checkDatabase();
    const Resolved& r = resolve();
    // The values to write are read back from the query, so they are what the grid now shows.
    const std::vector<FieldValue> now = query_.rowValues(p.row);
    std::vector<ColumnValue> values;
    for (const int f : p.changed) {
        values.push_back(columnValue(f, now[static_cast<size_t>(f)]));
        // Each value is measured before anything is executed, so a text too long for its column
        // writes nothing.
        checkFits(values.back());
    }
    const RowStatement s = p.inserted ? insertStatement(r.target, values)
                                      : updateStatement(r.target, values, keyOf(p.original));
    const std::int64_t changed = executeWithParameters(connection_, s.sql, s.parameters);
    // On failure pending_ stays set, so the edit remains shown and a later post tries again.
    if (changed != 1) {
        QStringList shown;
        for (const int f : r.keyFields)
            shown.append(query_.fieldName(f) + u'=' + describe(p.original[static_cast<size_t>(f)]));
        fail(r.target.byPrimaryKey
                 ? QStringLiteral("The row of table %1 with %2 was not found: it may have been "
                                  "changed or deleted meanwhile. Nothing was written.")
                       .arg(r.target.qualifiedName(), shown.join(u", "_s))
                 : QStringLiteral("Table %1 has no row, or more than one row, with these "
                                  "values: nothing was written, so that no other row is "
                                  "changed.")
                       .arg(r.target.qualifiedName()));
    }
    pending_.reset();
}

void ResultEditor::deleteRow(qsizetype row) {
    checkRowsEditable();
    // A row inserted but never written is only removed from memory.
    if (pending_ && pending_->row == row && pending_->inserted) {
        cancel(); // never written: nothing to delete on the server
        return;
    }
    // Cancelling first puts back the row's original values, so the key below matches the row as
    // the server holds it.
    if (pending_ && pending_->row == row)
        cancel();
    if (pending_)
        post();
    checkDatabase();
    const Resolved& r = resolve();
    const RowStatement s = deleteStatement(r.target, keyOf(query_.rowValues(row)));
    const std::int64_t changed = executeWithParameters(connection_, s.sql, s.parameters);
    if (changed != 1)
        fail(r.target.byPrimaryKey
                 ? QStringLiteral("The row of table %1 was not found: it may have been deleted "
                                  "meanwhile. Nothing was deleted.")
                       .arg(r.target.qualifiedName())
                 : QStringLiteral("Table %1 has no row, or more than one row, with these "
                                  "values: nothing was deleted, so that no other row goes.")
                       .arg(r.target.qualifiedName()));
    // The row leaves the query only after the server reported exactly one row deleted.
    query_.removeRow(row);
}

} // namespace kuz
