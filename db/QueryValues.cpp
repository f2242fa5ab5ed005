// Reading the stored values of an open query: NULL tests, typed reads, and the texts the grid
// shows.
#include "Query.h"

#include <charconv>
#include <limits>
#include <sql.h>
#include <sqlext.h>

namespace kuz {

// The text the server would write: the date alone for a date column, the time alone for a time
// column, and otherwise both, with the time at the column's scale.
QString serverDateTimeText(const DateTime& value, const ResultColumn& column) {
    const QString date = value.date().toString(QStringLiteral("yyyy-MM-dd"));
    switch (column.sqlType) {
    case SQL_TYPE_DATE:
        return date;
    case SQL_TYPE_TIME:
        return value.timeOfDayText(column.scale);
    default:
        return date + u' ' + value.timeOfDayText(column.scale);
    }
}

// slot is an index into the column's stores, not a visible row number. The NULL mark is tested
// first because a NULL's store entry is only a placeholder.
FieldValue Query::storedValue(const Column& c, size_t slot) {
    if (c.nulls[slot])
        return std::monostate{};
    switch (c.kind) {
    case FieldKind::Integer:
        return c.integers[slot];
    case FieldKind::Real:
        return c.reals[slot];
    case FieldKind::Decimal:
        return Decimal{c.decimals[slot], c.scale};
    case FieldKind::DateTime:
        return DateTime{c.integers[slot]};
    case FieldKind::Text:
        return c.text(slot).toString();
    }
    return std::monostate{};
}

// textEnds[row] is where the value ends and the previous end is where it starts. With textEnds {3,
// 3, 8}, row 1 is empty and row 2 covers offsets 3 to 8.
QStringView Query::Column::text(size_t row) const {
    const size_t begin = row == 0 ? 0 : textEnds[row - 1];
    return QStringView(textData.data() + begin, static_cast<qsizetype>(textEnds[row] - begin));
}

bool Query::fieldIsDate(int i) const {
    return columns_[static_cast<size_t>(i)].sqlType == SQL_TYPE_DATE;
}

// Names are compared without case and the first match wins.
int Query::fieldIndex(const QString& name) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    fail(QStringLiteral("Field '%1' not found").arg(name));
}

bool Query::isNull(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return true; // no current record: every field reads as empty
    // The visible row goes through slot, as in every read below, before the store is indexed.
    return columns_[static_cast<size_t>(field)].nulls[slot(row)];
}

QString Query::asText(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return {};
    const Column& c = columns_[static_cast<size_t>(field)];
    const size_t r = slot(row);
    if (c.nulls[r])
        return {};
    switch (c.kind) {
    case FieldKind::Integer:
        return QString::number(c.integers[r]);
    case FieldKind::Real:
        // Seventeen significant digits, so the text reads back as the same double.
        return QString::number(c.reals[r], 'g', 17);
    case FieldKind::Decimal:
        return Decimal{c.decimals[r], c.scale}.toString();
    case FieldKind::DateTime:
        return asExactDateTime(field, row).toIsoText();
    case FieldKind::Text:
        return c.text(r).toString();
    }
    return {};
}

// The grid's text for a value, which differs from asText. Numbers get their shortest form, a
// decimal loses its trailing zeros, and a date shows as dd.MM.yyyy.
QString displayText(const FieldValue& value, const ResultColumn& column) {
    struct Visit {
        const ResultColumn& column;
        QString operator()(std::monostate) const { return {}; }
        QString operator()(std::int64_t i) const { return QString::number(i); }
        // to_chars without a precision: the shortest text that reads back as the same number,
        // of a real (single precision) for a real column.
        QString operator()(double v) const {
            char text[64];
            const auto written =
                column.sqlType == SQL_REAL
                    ? std::to_chars(text, text + sizeof text, static_cast<float>(v))
                    : std::to_chars(text, text + sizeof text, v);
            return QString::fromLatin1(text, written.ptr - text);
        }
        QString operator()(const Decimal& d) const {
            QString text = d.toString();
            // Zeros are chopped only after a point: 1.2500 gives 1.25 and 3.000 gives 3, while 100
            // stays as it is.
            if (text.contains(u'.')) {
                while (text.endsWith(u'0'))
                    text.chop(1);
                if (text.endsWith(u'.'))
                    text.chop(1);
            }
            return text;
        }
        QString operator()(const DateTime& when) const {
            // A date column, or a time of exactly midnight, shows the date alone.
            if (column.sqlType == SQL_TYPE_DATE || when.ticksOfDay() == 0)
                return when.date().toString(QStringLiteral("dd.MM.yyyy"));
            return when.toDisplayText();
        }
        QString operator()(const QString& s) const { return s; }
    };
    return std::visit(Visit{column}, value);
}

QString Query::displayText(int field, qsizetype row) const {
    const Column& c = columns_[static_cast<size_t>(field)];
    // The stored column is described as a ResultColumn so the free function can pick the form by
    // SQL type and scale.
    return kuz::displayText(value(field, row), ResultColumn{c.name, c.kind, c.sqlType, c.scale});
}

std::int64_t Query::asInt64(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return 0;
    const Column& c = columns_[static_cast<size_t>(field)];
    const size_t r = slot(row);
    if (c.nulls[r])
        return 0;
    switch (c.kind) {
    case FieldKind::Integer:
        return c.integers[r];
    case FieldKind::Real:
        // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(c.reals[r]);
    case FieldKind::Decimal:
        return Decimal{c.decimals[r], c.scale}.truncated();
    case FieldKind::Text: {
        bool ok = false;
        // The text is trimmed before parsing, so " 42 " reads as 42.
        const qlonglong v = c.text(r).trimmed().toLongLong(&ok);
        if (!ok)
            fail(QStringLiteral("'%1' is not a valid integer value").arg(c.text(r)));
        return v;
    }
    // A date and time is not read as an integer; it falls through to the failure below.
    case FieldKind::DateTime:
        break;
    }
    fail(QStringLiteral("Field '%1' is not an integer").arg(c.name));
}

int Query::asInt(int field, qsizetype row) const {
    const std::int64_t v = asInt64(field, row);
    // Example: 3000000000 is outside the range of int and fails rather than wrapping.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        fail(QStringLiteral("The value of field '%1' does not fit an integer")
                 .arg(columns_[static_cast<size_t>(field)].name));
    return static_cast<int>(v);
}

double Query::asDouble(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return 0;
    const Column& c = columns_[static_cast<size_t>(field)];
    const size_t r = slot(row);
    if (c.nulls[r])
        return 0;
    switch (c.kind) {
    case FieldKind::Integer:
        return static_cast<double>(c.integers[r]);
    case FieldKind::Real:
        return c.reals[r];
    case FieldKind::Decimal:
        return Decimal{c.decimals[r], c.scale}.toDouble();
    case FieldKind::Text: {
        bool ok = false;
        const double v = c.text(r).trimmed().toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("'%1' is not a valid floating point value").arg(c.text(r)));
        return v;
    }
    case FieldKind::DateTime:
        break;
    }
    fail(QStringLiteral("Field '%1' is not a number").arg(c.name));
}

Decimal Query::asDecimal(int field, qsizetype row) const {
    // Without a current row, the result is zero at the column's scale. ResultEditor::setText calls
    // this with row -1 just to learn that scale.
    if (row < 0 || row >= rows_)
        return Decimal{0, columns_[static_cast<size_t>(field)].scale};
    const Column& c = columns_[static_cast<size_t>(field)];
    const size_t r = slot(row);
    if (c.kind == FieldKind::Decimal)
        return c.nulls[r] ? Decimal{0, c.scale} : Decimal{c.decimals[r], c.scale};
    // An integer column is exact too, as a decimal of scale 0.
    if (c.kind == FieldKind::Integer)
        return Decimal{c.nulls[r] ? 0 : c.integers[r], 0};
    fail(QStringLiteral("Field '%1' is not an exact decimal").arg(c.name));
}

QDateTime Query::asDateTime(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return {};
    const Column& c = columns_[static_cast<size_t>(field)];
    const size_t r = slot(row);
    if (c.kind != FieldKind::DateTime)
        fail(QStringLiteral("Field '%1' is not a date and time").arg(c.name));
    // A NULL gives an invalid QDateTime.
    return c.nulls[r] ? QDateTime() : DateTime{c.integers[r]}.toQDateTime();
}

DateTime Query::asExactDateTime(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return {};
    const Column& c = columns_[static_cast<size_t>(field)];
    const size_t r = slot(row);
    if (c.kind != FieldKind::DateTime)
        fail(QStringLiteral("Field '%1' is not a date and time").arg(c.name));
    return c.nulls[r] ? DateTime{} : DateTime{c.integers[r]};
}

FieldValue Query::value(int field, qsizetype row) const {
    if (row < 0 || row >= rows_)
        return std::monostate{};
    return storedValue(columns_[static_cast<size_t>(field)], slot(row));
}

std::vector<FieldValue> Query::rowValues(qsizetype row) const {
    std::vector<FieldValue> values;
    // One value per field in field order; a row out of range gives all NULLs.
    for (int f = 0; f < fieldCount(); ++f)
        values.push_back(value(f, row));
    return values;
}

} // namespace kuz
