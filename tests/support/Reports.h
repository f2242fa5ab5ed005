#pragma once

#include "AssetReports.h"

#include <stdexcept>

namespace kuz::test {

// The report of the table that kuzbatch's --report value names ("detail", "summary").
inline const AssetReportKind& reportNamed(const QString& optionValue) {
    for (const AssetReportKind& report : assetReports())
        if (report.optionValue == optionValue)
            return report;
    throw std::invalid_argument("No report is named " + optionValue.toStdString());
}

} // namespace kuz::test
