#include "TsqlScanner.h"

#include <gtest/gtest.h>

using namespace kuz;
using namespace Qt::StringLiterals;

namespace {

// A piece as the case writes it: its kind, its text, and whether it is closed.
struct Piece {
    TsqlKind kind;
    QString text;
    bool closed = true;

    bool operator==(const Piece&) const = default;
};

void PrintTo(const Piece& p, std::ostream* os) {
    *os << static_cast<int>(p.kind) << ':' << p.text.toStdString() << (p.closed ? "" : " (open)");
}

struct ScanCase {
    const char* name;
    QString text;
    std::vector<Piece> pieces;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

using K = TsqlKind;

class TsqlScanning : public testing::TestWithParam<ScanCase> {};

TEST_P(TsqlScanning, CutsTheTextIntoItsPieces) {
    const ScanCase& c = GetParam();
    std::vector<Piece> pieces;
    for (const TsqlToken& t : scanTsql(c.text))
        pieces.push_back({t.kind, t.in(c.text).toString(), t.closed});
    EXPECT_EQ(pieces, c.pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TsqlScanning,
    testing::Values(
        ScanCase{"WordsNumbersAndSymbols",
                 u"SELECT @n=COUNT(*), #t.$x FROM dbo.T1 WHERE A>=1.5e3"_s,
                 {{K::Word, u"SELECT"_s}, {K::Word, u"@n"_s},     {K::Symbol, u"="_s},
                  {K::Word, u"COUNT"_s},  {K::Symbol, u"("_s},    {K::Symbol, u"*"_s},
                  {K::Symbol, u")"_s},    {K::Symbol, u","_s},    {K::Word, u"#t"_s},
                  {K::Symbol, u"."_s},    {K::Word, u"$x"_s},     {K::Word, u"FROM"_s},
                  {K::Word, u"dbo"_s},    {K::Symbol, u"."_s},    {K::Word, u"T1"_s},
                  {K::Word, u"WHERE"_s},  {K::Word, u"A"_s},      {K::Symbol, u">"_s},
                  {K::Symbol, u"="_s},    {K::Number, u"1.5e3"_s}}},
        ScanCase{"TurkishLettersBelongToTheirWord",
                 u"SELECT ŞİRKET_ADI FROM ÇARİ"_s,
                 {{K::Word, u"SELECT"_s},
                  {K::Word, u"ŞİRKET_ADI"_s},
                  {K::Word, u"FROM"_s},
                  {K::Word, u"ÇARİ"_s}}},
        ScanCase{"LineCommentsEndAtEitherLineBreak",
                 u"A -- it's /* no block\r\nB--x\rC"_s,
                 {{K::Word, u"A"_s},
                  {K::LineComment, u"-- it's /* no block"_s},
                  {K::Word, u"B"_s},
                  {K::LineComment, u"--x"_s},
                  {K::Word, u"C"_s}}},
        ScanCase{"BlockCommentsNest",
                 u"/* a /* b */ still */ X /*/ c */"_s,
                 {{K::BlockComment, u"/* a /* b */ still */"_s},
                  {K::Word, u"X"_s},
                  {K::BlockComment, u"/*/ c */"_s}}},
        ScanCase{"AQuoteOrDashesInsideABlockCommentAreComment",
                 u"/* it's -- \n */ Y"_s,
                 {{K::BlockComment, u"/* it's -- \n */"_s}, {K::Word, u"Y"_s}}},
        ScanCase{"AnUnclosedNestedCommentRunsToTheEnd",
                 u"/* a /* b */ SELECT 1"_s,
                 {{K::BlockComment, u"/* a /* b */ SELECT 1"_s, false}}},
        ScanCase{"StringsAndNStrings",
                 u"'it''s -- no /* comment' N'ünicode' n'x'IN'y'"_s,
                 {{K::String, u"'it''s -- no /* comment'"_s},
                  {K::NString, u"N'ünicode'"_s},
                  {K::NString, u"n'x'"_s},
                  {K::Word, u"IN"_s},
                  {K::String, u"'y'"_s}}},
        ScanCase{"QuotedNames",
                 u"[a]]b].\"c\"\"d\" [x y]"_s,
                 {{K::QuotedName, u"[a]]b]"_s},
                  {K::Symbol, u"."_s},
                  {K::QuotedName, u"\"c\"\"d\""_s},
                  {K::QuotedName, u"[x y]"_s}}},
        ScanCase{"AnUnclosedStringOrNameRunsToTheEnd",
                 u"SELECT 'ab''\nGO"_s,
                 {{K::Word, u"SELECT"_s}, {K::String, u"'ab''\nGO"_s, false}}},
        ScanCase{"AnUnclosedBracketRunsToTheEnd", u"[x"_s, {{K::QuotedName, u"[x"_s, false}}},
        ScanCase{"NothingButBlanks", u" \t\r\n"_s, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TsqlValues, StringsAndNamesLoseTheirQuotesAndDoubledOnes) {
    const struct {
        QString text;
        QString value;
    } cases[] = {
        {u"'it''s'"_s, u"it's"_s},    {u"N'ab'"_s, u"ab"_s},      {u"[a]]b]"_s, u"a]b"_s},
        {u"\"c\"\"d\""_s, u"c\"d"_s}, {u"'open''"_s, u"open'"_s}, {u"[open"_s, u"open"_s},
        {u"''"_s, QString()},
    };
    for (const auto& c : cases) {
        const std::vector<TsqlToken> tokens = scanTsql(c.text);
        ASSERT_EQ(tokens.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(unquotedValue(c.text, tokens.front()), c.value) << c.text.toStdString();
    }
}

TEST(TsqlStatementWords, TellTheWordsThatBeginAStatement) {
    for (const QString& word : {u"SELECT"_s, u"THROW"_s, u"EXECUTE"_s, u"WITH"_s, u"GOTO"_s})
        EXPECT_TRUE(beginsStatement(word)) << word.toStdString();
    for (const QString& word : {u"FROM"_s, u"select"_s, u"GO"_s, u"ELSE"_s, u"SELECTS"_s})
        EXPECT_FALSE(beginsStatement(word)) << word.toStdString();
}

} // namespace
