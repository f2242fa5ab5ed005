/*
 * Shows a Query's records as a flat table for Qt views and keeps views in step by turning the
 * query notifier's signals into reset, insert, remove and change notifications. Each column maps
 * to a query field through fieldOfColumn_. With no fixed list, every field appears in order;
 * otherwise each fixed name is looked up case-insensitively, and a name that isn't found maps to
 * -1 and shows empty cells. Rows arrive in batches through fetchMore, and changing_ makes
 * canFetchMore refuse while a reset or batch insert is under way. Edits go to the ResultEditor
 * given by setEditor, and its failures go to the error callback.
 */
#include "QueryModel.h"

#include "GridStyle.h"
#include "Query.h"
#include "ResultEditor.h"

#include <QLocale>

namespace kuz {

QueryModel::QueryModel(Query& query, QStringList fixedFields, QObject* parent)
    : QAbstractTableModel(parent), query_(query), fixedFields_(std::move(fixedFields)) {
    QueryNotifier* n = &query_.notifier();
    connect(n, &QueryNotifier::changed, this, &QueryModel::rebuild);
    connect(n, &QueryNotifier::rowChanged, this, [this](qsizetype row) {
        // With no columns there is no valid index range, so the signal is dropped; otherwise the
        // whole row, from column 0 to the last, is reported as changed.
        if (columnCount() > 0)
            emit dataChanged(index(static_cast<int>(row), 0),
                             index(static_cast<int>(row), columnCount() - 1));
    });
    connect(n, &QueryNotifier::rowAboutToBeInserted, this, [this](qsizetype row) {
        beginInsertRows({}, static_cast<int>(row), static_cast<int>(row));
    });
    connect(n, &QueryNotifier::rowInserted, this, &QueryModel::endInsertRows);
    connect(n, &QueryNotifier::rowAboutToBeRemoved, this, [this](qsizetype row) {
        beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
    });
    connect(n, &QueryNotifier::rowRemoved, this, &QueryModel::endRemoveRows);
    // changing_ stays set between the begin and end of a batch insert, so a view asking
    // canFetchMore during the insert does not start a nested fetch.
    connect(n, &QueryNotifier::rowsAboutToBeFetched, this, [this](qsizetype first, qsizetype last) {
        changing_ = true;
        beginInsertRows({}, static_cast<int>(first), static_cast<int>(last));
    });
    connect(n, &QueryNotifier::rowsFetched, this, [this] {
        endInsertRows();
        changing_ = false;
    });
    rebuild();
}

void QueryModel::setFixedColumns(QStringList fields, QStringList captions) {
    fixedFields_ = std::move(fields);
    captions_ = std::move(captions);
    rebuild();
}

void QueryModel::rebuild() {
    // Set for the same reason as in a fetch: a view re-querying the model during the reset must
    // not trigger fetchMore.
    changing_ = true;
    beginResetModel();
    fieldOfColumn_.clear();
    if (fixedFields_.isEmpty()) {
        for (int i = 0; i < query_.fieldCount(); ++i)
            fieldOfColumn_.push_back(i);
    } else {
        for (const QString& name : fixedFields_) {
            int field = -1;
            // The loop does not stop at the first match, so the last matching field wins: fields
            // "ID" and "id" with name "Id" give field 1.
            for (int i = 0; i < query_.fieldCount(); ++i)
                if (query_.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
                    field = i;
            fieldOfColumn_.push_back(field);
        }
    }
    endResetModel();
    changing_ = false;
}

int QueryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !query_.isOpen() ? 0 : static_cast<int>(query_.recordCount());
}

int QueryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fieldOfColumn_.size());
}

int QueryModel::fieldOf(int column) const {
    return column >= 0 && column < static_cast<int>(fieldOfColumn_.size())
               ? fieldOfColumn_[static_cast<size_t>(column)]
               : -1;
}

QVariant QueryModel::data(const QModelIndex& index, int role) const {
    const int field = fieldOf(index.column());
    // A column with no field, a closed query or a row past recordCount gives an empty variant for
    // every role.
    if (field < 0 || !query_.isOpen() || index.row() >= query_.recordCount())
        return {};
    const qsizetype row = index.row();
    const FieldKind kind = query_.fieldKind(field);
    if (role == Qt::TextAlignmentRole)
        return grid::cellAlignment(kind);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // Null shows as an empty string in both roles, so a null cell looks like an empty one.
    if (query_.isNull(field, row))
        return QString();
    const QString text = query_.displayText(field, row);
    // Only the displayed text goes through grid::shownText; the edit role gets the raw text, which
    // setData compares against.
    return role == Qt::DisplayRole ? grid::shownText(text) : text;
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return QString();
    // With a fixed list, a non-empty caption at the same index wins; otherwise the header is the
    // name as listed, even when the query has no such field.
    if (!fixedFields_.isEmpty()) {
        if (section < captions_.size() && !captions_[section].isEmpty())
            return captions_[section];
        return section < fixedFields_.size() ? fixedFields_[section] : QString();
    }
    const int field = fieldOf(section);
    return field >= 0 ? query_.fieldName(field) : QString();
}

bool QueryModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !changing_ && query_.isOpen() && query_.hasMoreRows();
}

void QueryModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    try {
        query_.fetchMore(rowsPerFetch);
    } catch (const std::exception&) {
        // The query keeps the failure and its fetch has ended: the window watching it says
        // why; the view, which asked, has nothing to do with it.
    }
}

void QueryModel::setEditor(ResultEditor* editor, std::function<void(const QString&)> onError) {
    editor_ = editor;
    onError_ = std::move(onError);
}

Qt::ItemFlags QueryModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Every cell of a field asks to be edited, so that an attempt on a read-only result
    // reaches the editor, which says why it is refused.
    if (editor_ && fieldOf(index.column()) >= 0)
        f |= Qt::ItemIsEditable;
    return f;
}

bool QueryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const int field = fieldOf(index.column());
    if (!editor_ || role != Qt::EditRole || field < 0 || !index.isValid())
        return false;
    if (value.toString() == data(index, Qt::EditRole).toString())
        return false; // left as it was: the row is not changed
    try {
        // The editor gets the query's field index, not the column, since fixed columns can be
        // reordered or skip fields.
        editor_->setText(index.row(), field, value.toString());
        return true;
    } catch (const std::exception& e) {
        if (onError_)
            onError_(QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace kuz
