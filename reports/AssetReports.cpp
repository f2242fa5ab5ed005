/*
 * Lists the two fixed-asset reports, detail and summary, as AssetReportKind rows. Both take their
 * columns from assetColumns. They differ in statement, file suffix, option value, step name,
 * whether they replace the script, and their window controls. The vector is a function-local
 * static, so callers may keep pointers to its rows.
 */
#include "AssetReports.h"

#include "AssetStatements.h"

using namespace Qt::StringLiterals;

namespace kuz {

const std::vector<AssetReportKind>& assetReports() {
    // The rows follow the buttons from left to right. The x positions grow along them (544, 659,
    // 672, 779), so each box stands right of its button and before the next button.
    static const std::vector<AssetReportKind> reports = {
        {.statement = detailStatement,
         .columns = assetColumns,
         .workbookSuffix = u"_Detay.xlsx"_s,
         .optionValue = u"detail"_s,
         .stepName = u"detail workbook"_s,
         .replacesScript = true,
         .buttonName = u"Button1"_s,
         .buttonCaption = u"Demirbaş Detaylı"_s,
         .boxName = u"CheckBox2"_s,
         .boxHint = u"Seçilli DB Demirbaş Detaylı  XLS oluştur."_s,
         .buttonX = 544,
         .boxX = 659},
        {.statement = summaryStatement,
         .columns = assetColumns,
         .workbookSuffix = u"_Ozet.xlsx"_s,
         .optionValue = u"summary"_s,
         .stepName = u"summary workbook"_s,
         .replacesScript = false,
         .buttonName = u"Button9"_s,
         .buttonCaption = u"Demirbaş Özet"_s,
         .boxName = u"CheckBox3"_s,
         .boxHint = u"Seçili DB Özet Demirbaş XLS oluştur "_s,
         .buttonX = 672,
         .boxX = 779},
    };
    return reports;
}

} // namespace kuz
