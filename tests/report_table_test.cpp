// The table of fixed-asset reports: every row complete, its texts distinct from the other
// rows', its statement selecting the fields of its columns.
#include "AssetReports.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;
using namespace kuz;

namespace {

// The names the first SELECT list gives its columns, up to its FROM.
bool selects(const QString& statement, const QString& field) {
    const QString list = statement.left(statement.indexOf(u"FROM"_s));
    return list.contains(QRegularExpression(u"\\b"_s + field + u"\\b"_s));
}

TEST(ReportTable, EveryReportSelectsTheFieldsOfItsColumns) {
    for (const AssetReportKind& kind : assetReports()) {
        const QString statement = kind.statement(u"2024"_s);
        for (const ReportColumn& column : kind.columns())
            EXPECT_TRUE(selects(statement, column.field.name))
                << kind.optionValue.toStdString() << " " << column.field.name.toStdString();
    }
}

TEST(ReportTable, EveryRowIsCompleteAndNamesItsOwnThings) {
    std::set<QString> suffixes, options, steps, widgets, captions;
    int replacing = 0;
    for (const AssetReportKind& kind : assetReports()) {
        EXPECT_TRUE(kind.workbookSuffix.startsWith(u'_') &&
                    kind.workbookSuffix.endsWith(u".xlsx"_s))
            << kind.workbookSuffix.toStdString();
        // "both" is kuzbatch's word for every report; "use" and "script" are the other steps.
        EXPECT_NE(kind.optionValue, u"both"_s);
        EXPECT_NE(kind.stepName, u"use"_s);
        EXPECT_NE(kind.stepName, u"script"_s);
        for (const QString& text : {kind.optionValue, kind.stepName, kind.buttonName,
                                    kind.buttonCaption, kind.boxName, kind.boxHint})
            EXPECT_FALSE(text.isEmpty());
        EXPECT_TRUE(suffixes.insert(kind.workbookSuffix).second);
        EXPECT_TRUE(options.insert(kind.optionValue).second);
        EXPECT_TRUE(steps.insert(kind.stepName).second);
        EXPECT_TRUE(widgets.insert(kind.buttonName).second);
        EXPECT_TRUE(widgets.insert(kind.boxName).second);
        EXPECT_TRUE(captions.insert(kind.buttonCaption).second);
        replacing += kind.replacesScript ? 1 : 0;
    }
    // A database run has one script, so at most one report can take its place.
    EXPECT_LE(replacing, 1);
}

// What users keep: workbooks by these names, scheduled commands with these option values,
// journals with these step names; the buttons in this order.
struct KeptTexts {
    size_t row;
    const char16_t* suffix;
    const char16_t* option;
    const char16_t* step;
    bool replacesScript;
};

class ReportTableKeeps : public testing::TestWithParam<KeptTexts> {};

TEST_P(ReportTableKeeps, TheTextsUsersKeep) {
    const KeptTexts& kept = GetParam();
    ASSERT_LT(kept.row, assetReports().size());
    const AssetReportKind& kind = assetReports()[kept.row];
    EXPECT_EQ(kind.workbookSuffix, QString::fromUtf16(kept.suffix));
    EXPECT_EQ(kind.optionValue, QString::fromUtf16(kept.option));
    EXPECT_EQ(kind.stepName, QString::fromUtf16(kept.step));
    EXPECT_EQ(kind.replacesScript, kept.replacesScript);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportTableKeeps,
    testing::Values(KeptTexts{0, u"_Detay.xlsx", u"detail", u"detail workbook", true},
                    KeptTexts{1, u"_Ozet.xlsx", u"summary", u"summary workbook", false}),
    [](const testing::TestParamInfo<KeptTexts>& info) {
        return QString::fromUtf16(info.param.option).toStdString();
    });

} // namespace
