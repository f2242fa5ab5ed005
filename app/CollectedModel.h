#pragma once

#include <QAbstractTableModel>
#include <memory>

namespace kuz {

class CollectedTable;

// The merged rows of the checked databases for a grid, read-only: the database first, then the
// columns of the first database that gave a result. A snapshot: new rows replace the old ones
// at once.
class CollectedModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CollectedModel(QObject* parent = nullptr);
    ~CollectedModel() override;

    void setTable(std::shared_ptr<const CollectedTable> table);
    // The rows shown; an empty table before the first collecting.
    const CollectedTable& table() const { return *table_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::shared_ptr<const CollectedTable> table_;
};

} // namespace kuz
