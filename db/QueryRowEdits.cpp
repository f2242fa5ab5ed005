// Changes of an open query's rows in memory, as the grid makes them: a changed or inserted row
// is stored after the fetched ones and the row order points at it; nothing reaches the server.
#include "Query.h"

#include <algorithm>

namespace kuz {

// An empty order_ means stored slot r is shown as row r. The first edit writes that out, so an
// appended slot can then be pointed to; rows_ 3 gives {0, 1, 2}.
void Query::keepOrder() {
    if (order_.empty())
        for (qsizetype r = 0; r < rows_; ++r)
            order_.push_back(static_cast<size_t>(r));
}

// Appends one row to the end of every column's store and returns its slot, the number of rows
// stored before it. Stored rows are never overwritten: a replaced row's old values stay in their
// slot.
size_t Query::appendStored(const std::vector<FieldValue>& values) {
    if (values.size() != columns_.size())
        fail(QStringLiteral("A row needs a value for each of its %1 fields").arg(columns_.size()));
    // keepOrder runs before the append, so the written-out order covers only the rows already
    // shown.
    keepOrder();
    const size_t stored = columns_.empty() ? 0 : columns_[0].nulls.size();
    for (size_t i = 0; i < columns_.size(); ++i) {
        Column& c = columns_[i];
        const FieldValue& v = values[i];
        const bool null = std::holds_alternative<std::monostate>(v);
        switch (c.kind) {
        case FieldKind::Integer:
            c.integers.push_back(null ? 0 : std::get<std::int64_t>(v));
            break;
        case FieldKind::Real:
            c.reals.push_back(null ? 0 : std::get<double>(v));
            break;
        case FieldKind::Decimal:
            // Rescaled to the column's scale, so the stored integer means the same as the fetched
            // ones.
            c.decimals.push_back(null ? 0 : std::get<Decimal>(v).rescaled(c.scale).scaled);
            break;
        case FieldKind::DateTime:
            c.integers.push_back(null ? 0 : std::get<DateTime>(v).ticks);
            break;
        case FieldKind::Text:
            if (!null)
                c.textData.append(std::get<QString>(v).toStdU16String());
            c.textEnds.push_back(c.textData.size());
            break;
        }
        c.nulls.push_back(null);
    }
    return stored;
}

void Query::replaceRow(qsizetype row, const std::vector<FieldValue>& values) {
    if (row < 0 || row >= rows_)
        fail(QStringLiteral("No row %1 to change").arg(row + 1));
    const size_t stored = appendStored(values);
    // The visible row now points at the new slot; its old slot stays in the store.
    order_[static_cast<size_t>(row)] = stored;
    emit notifier_.rowChanged(row);
}

void Query::insertRow(qsizetype at, const std::vector<FieldValue>& values) {
    // A position out of range is clamped: -1 inserts first, and anything past rows_ appends at the
    // end.
    at = std::clamp<qsizetype>(at, 0, rows_);
    const size_t stored = appendStored(values);
    emit notifier_.rowAboutToBeInserted(at);
    order_.insert(order_.begin() + at, stored);
    ++rows_;
    emit notifier_.rowInserted();
}

void Query::removeRow(qsizetype row) {
    if (row < 0 || row >= rows_)
        fail(QStringLiteral("No row %1 to remove").arg(row + 1));
    keepOrder();
    emit notifier_.rowAboutToBeRemoved(row);
    order_.erase(order_.begin() + row);
    --rows_;
    // current_ is kept no greater than the new row count.
    current_ = std::min(current_, rows_);
    emit notifier_.rowRemoved();
}

} // namespace kuz
