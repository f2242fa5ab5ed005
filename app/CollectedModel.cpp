/*
 * Serves a shared, read-only CollectedTable to Qt views as a flat table. setTable swaps the whole
 * snapshot inside a model reset. data reads each cell's value together with that row's own column
 * description, so a cell's alignment and text follow the database its row came from. The column
 * count and titles come from the table's captions.
 */
#include "CollectedModel.h"

#include "CollectedTable.h"
#include "GridStyle.h"

namespace kuz {

CollectedModel::CollectedModel(QObject* parent)
    : QAbstractTableModel(parent), table_(std::make_shared<CollectedTable>()) {}

CollectedModel::~CollectedModel() = default;

void CollectedModel::setTable(std::shared_ptr<const CollectedTable> table) {
    beginResetModel();
    table_ = std::move(table);
    endResetModel();
}

int CollectedModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(table_->rowCount());
}

int CollectedModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(table_->captions().size());
}

QVariant CollectedModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const std::vector<FieldValue>& values = table_->values(index.row());
    const auto column = static_cast<size_t>(index.column());
    // A row may hold fewer values than there are captions; the cells past its end give no data.
    if (column >= values.size())
        return {};
    const ResultColumn& described = table_->columns(index.row())[column];
    if (role == Qt::TextAlignmentRole)
        return grid::cellAlignment(described.kind);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const QString text = displayText(values[column], described);
    // A view shows the text cut by grid::shownText, while EditRole gives the whole text, which
    // copying and exporting read.
    return role == Qt::DisplayRole ? grid::shownText(text) : text;
}

QVariant CollectedModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical || section < 0 || section >= table_->captions().size())
        return QString();
    return table_->captions()[section];
}

} // namespace kuz
