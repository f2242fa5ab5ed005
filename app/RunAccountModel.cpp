#include "RunAccountModel.h"

#include "RunRecord.h"

namespace kuz {

void RunAccountModel::setResults(std::vector<DatabaseResult> results) {
    beginResetModel();
    results_ = std::move(results);
    endResetModel();
}

int RunAccountModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(results_.size());
}

int RunAccountModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(accountColumnCaptions().size());
}

QVariant RunAccountModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DatabaseResult& r = results_[static_cast<size_t>(index.row())];
    const auto column = static_cast<AccountColumn>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return accountText(r, column);
    case Qt::ToolTipRole:
        // The whole message, with its line breaks, where the cell shows it on one line.
        if (column == AccountColumn::Message && !r.message.isEmpty())
            return r.message;
        return {};
    case Qt::TextAlignmentRole:
        if (column == AccountColumn::Time || column == AccountColumn::RowsAffected)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant RunAccountModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 &&
        section < accountColumnCaptions().size())
        return accountColumnCaptions()[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace kuz
