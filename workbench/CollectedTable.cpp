#include "CollectedTable.h"

namespace kuz {

void CollectedTable::row(const std::vector<FieldValue>& values,
                         const std::vector<ResultColumn>& columns) {
    // A database's rows come one after another with the same columns: they share one copy.
    std::shared_ptr<const std::vector<ResultColumn>> kept;
    if (!rows_.empty() && *rows_.back().columns == columns)
        kept = rows_.back().columns;
    else
        kept = std::make_shared<const std::vector<ResultColumn>>(columns);
    rows_.push_back({values, std::move(kept)});
}

} // namespace kuz
