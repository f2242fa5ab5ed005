#pragma once

#include "DatabaseResult.h"

#include <QAbstractTableModel>
#include <vector>

namespace kuz {

// The account of a batch run for a grid: a row for each database, in the account's columns
// (see accountText). A snapshot: a new run's entries replace the old ones at once.
class RunAccountModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setResults(std::vector<DatabaseResult> results);
    const std::vector<DatabaseResult>& results() const { return results_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<DatabaseResult> results_;
};

} // namespace kuz
