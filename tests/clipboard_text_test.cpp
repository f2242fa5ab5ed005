// Cells copied from a grid, as a spreadsheet program reads them pasted.
#include "ClipboardText.h"

#include <gtest/gtest.h>

using namespace kuz;

namespace {

// Each case pairs grid rows (outer list is rows, inner list is cells) with the exact text
// tabSeparatedLines must return; name labels the generated test.
struct CopyCase {
    const char* name;
    std::vector<QStringList> rows;
    QString text;
};

// Lets gtest print only the case name when a case fails, instead of dumping the struct's bytes.
void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

// Cells are joined by tabs and rows by "\n" with no trailing newline. A cell holding a tab, line
// break or quote is wrapped in quotes with inner quotes doubled. Empty cells still take their
// slot, and no rows gives an empty string.
const CopyCase copyCases[] = {
    {"OneCell", {{QStringLiteral("Demirbaş")}}, QStringLiteral("Demirbaş")},
    {"RowsAndCells",
     {{QStringLiteral("KOD"), QStringLiteral("YIL")},
      {QStringLiteral("D-1"), QStringLiteral("2024")}},
     QStringLiteral("KOD\tYIL\nD-1\t2024")},
    {"EmptyCellsKeepTheirPlace",
     {{QString(), QStringLiteral("b"), QString()}},
     QStringLiteral("\tb\t")},
    {"NoRows", {}, QString()},
    {"ATabStaysInItsCell",
     {{QStringLiteral("a\tb"), QStringLiteral("c")}},
     QStringLiteral("\"a\tb\"\tc")},
    {"LineBreaksStayInTheirCell",
     {{QStringLiteral("line 1\nline 2")}, {QStringLiteral("line 1\r\nline 2")}},
     QStringLiteral("\"line 1\nline 2\"\n\"line 1\r\nline 2\"")},
    {"QuotesAreDoubledInsideQuotes",
     {{QStringLiteral("say \"hi\""), QStringLiteral("\"")}},
     QStringLiteral("\"say \"\"hi\"\"\"\t\"\"\"\"")},
    {"ACommaOrSemicolonNeedsNoQuotes", {{QStringLiteral("1,5; 2")}}, QStringLiteral("1,5; 2")},
};

class TabSeparatedLines : public testing::TestWithParam<CopyCase> {};

TEST_P(TabSeparatedLines, AreWhatASpreadsheetReadsPasted) {
    // Comparing std::string copies lets gtest print both texts readably on a mismatch.
    EXPECT_EQ(tabSeparatedLines(GetParam().rows).toStdString(), GetParam().text.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Copy, TabSeparatedLines, testing::ValuesIn(copyCases),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                             // Each name becomes the test name, so names must be unique and use
                             // only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

} // namespace
