#pragma once

#include "Query.h"
#include "TableFile.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace kuz {

// A table held in memory: the merged rows of several databases as the window's grid shows them.
// It takes what a ResultCollector writes, as a file would, and writes itself on to a file as it
// was given. Each row keeps the columns its own database described, since the same column may
// have another type (or scale) in each.
class CollectedTable : public TableFile {
public:
    void caption(const QStringList& names) override { captions_ = names; }
    void row(const std::vector<FieldValue>& values,
             const std::vector<ResultColumn>& columns) override;
    void commit() override {}

    const QStringList& captions() const { return captions_; }
    qsizetype rowCount() const { return static_cast<qsizetype>(rows_.size()); }
    const std::vector<FieldValue>& values(qsizetype row) const {
        return rows_[static_cast<size_t>(row)].values;
    }
    const std::vector<ResultColumn>& columns(qsizetype row) const {
        return *rows_[static_cast<size_t>(row)].columns;
    }

private:
    struct Row {
        std::vector<FieldValue> values;
        std::shared_ptr<const std::vector<ResultColumn>> columns; // shared by a database's rows
    };
    QStringList captions_;
    std::vector<Row> rows_;
};

} // namespace kuz
