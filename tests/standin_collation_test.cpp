// The stand-in compares, sorts and matches text as a server with the Turkish_CI_AS collation
// does: letter case ignored, accents and the Turkish letters kept apart, Turkish letter order.
#include "support/RawOdbc.h"
#include "support/StandinServer.h"

#include <gtest/gtest.h>

using namespace kuz::test;

namespace {

// Database name built from the current year. CataloguesAndDatabaseNamesIgnoreCase expects it to
// exist on the shared server along with its tables.
const std::string company = "KUZ_ANKARA_" + std::to_string(thisYear());

class StandinCollation : public WithSharedStandin<testing::Test> {
protected:
    // Runs once for the suite: the base class starts the shared server first, then table W is
    // created. Its 13 keys differ in case, Turkish letters and accents, and N gives each row a
    // fixed order for checks that do not sort by K.
    static void SetUpTestSuite() {
        WithSharedStandin::SetUpTestSuite();
        RawConnection c(server().odbcString());
        RawStatement(c).run("CREATE DATABASE KUZ_COLLATION_1");
        RawStatement(c).run(
            "USE KUZ_COLLATION_1; CREATE TABLE W (K nvarchar(20) NOT NULL PRIMARY KEY, N int);"
            "INSERT INTO W VALUES (N'Dere', 1), (N'çok', 2), (N'Cam', 3), (N'ılık', 4), "
            "(N'İnce', 5), (N'iğne', 6), (N'Işık', 7), (N'KUZ_1', 8), (N'KUZX1', 9), "
            "(N'áb', 10), (N'ab', 11), (N'Ğ', 12), (N'g', 13)");
    }

    // Each call opens a new connection, so it must select the database before the query. It
    // returns the first column of the first result set as strings.
    std::vector<std::string> column(const std::string& sql) {
        RawConnection c(server().odbcString());
        RawStatement(c).run("USE KUZ_COLLATION_1");
        std::vector<std::string> out;
        const std::vector<RawResult> results = RawStatement(c).run(sql);
        for (const auto& row : results.at(0).rows)
            out.push_back(row.at(0));
        return out;
    }
};

using Strings = std::vector<std::string>;

TEST_F(StandinCollation, LiteralsCompareWithoutCaseButWithAccentsAndTurkishLetters) {
    // Each pair is compared as N'' literals inside a CASE, so the answer comes back as the text 1
    // or 0. Dotted and dotless i each equal only their own capital.
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"ğ", "Ğ", true},       {"i", "İ", true},  {"ı", "I", true},  {"i", "I", false},
        {"ı", "i", false},      {"ş", "s", false}, {"a", "á", false}, {"dmb-100", "DMB-100", true},
        {"abc", "ABC  ", true}, // trailing spaces do not count
    };
    RawConnection c(server().odbcString());
    for (const auto& k : cases) {
        const std::string sql =
            std::string("SELECT CASE WHEN N'") + k.a + "' = N'" + k.b + "' THEN 1 ELSE 0 END";
        EXPECT_EQ(RawStatement(c).run(sql).at(0).rows.at(0).at(0), k.equal ? "1" : "0") << sql;
    }
}

TEST_F(StandinCollation, TableTextSortsInTurkishOrderAndMatchesAnyCase) {
    EXPECT_EQ(column("SELECT K FROM W WHERE K NOT LIKE 'KUZ%' AND N < 10 ORDER BY K"),
              (Strings{"Cam", "çok", "Dere", "ılık", "Işık", "iğne", "İnce"}));
    EXPECT_EQ(column("SELECT K FROM W WHERE K = N'DERE'"), Strings{"Dere"});
    EXPECT_EQ(column("SELECT K FROM W WHERE K IN (N'ÇOK', N'ince') ORDER BY N"),
              (Strings{"çok", "İnce"}));
    // The lowercase ğ matches the row Ğ. g forms a separate group, since ğ is a letter of its own.
    EXPECT_EQ(column("SELECT COUNT(*) FROM W GROUP BY K HAVING K = N'ğ'"), Strings{"1"});
    // The key is unique under the collation too.
    RawConnection c(server().odbcString());
    RawStatement(c).run("USE KUZ_COLLATION_1");
    try {
        // A key differing from Dere only in case must fail with native error 2627, because the
        // primary key compares under the same rules.
        RawStatement(c).run("INSERT INTO W VALUES (N'DERE', 99)");
        ADD_FAILURE() << "a key differing only in case was accepted";
    } catch (const OdbcFailure& e) {
        EXPECT_EQ(e.nativeError, 2627) << e.what();
    }
}

TEST_F(StandinCollation, LikeFollowsTsqlPatternsUnderTheCollation) {
    const struct {
        const char* pattern;
        Strings found; // ordered by N
    } cases[] = {
        {"KUZ[_]%", {"KUZ_1"}},
        {"kuz_1", {"KUZ_1", "KUZX1"}},
        {"%[_]1", {"KUZ_1"}},
        {"ç%", {"çok"}},
        {"[c-d]%", {"Dere", "çok", "Cam"}},
        // Ranges follow the letter order: ı and i lie between c and z, á between a and c.
        {"[^c-z]%", {"áb", "ab"}},
        {"[a-c]%", {"Cam", "áb", "ab"}},
        {"[ı]%", {"ılık", "Işık"}},
        {"i%", {"İnce", "iğne"}},
        {"_b", {"áb", "ab"}},
        {"a%", {"ab"}},
        {"%E", {"Dere", "İnce", "iğne"}},
        {"%",
         {"Dere", "çok", "Cam", "ılık", "İnce", "iğne", "Işık", "KUZ_1", "KUZX1", "áb", "ab", "Ğ",
          "g"}},
        {"%r%e", {"Dere"}},
        {"", {}},
    };
    // Results are ordered by N, so each expected list keeps insertion order. A bracketed _ is
    // literal, while a bare _ matches any one character, which is why kuz_1 also finds KUZX1. An
    // empty pattern finds no row.
    for (const auto& k : cases)
        EXPECT_EQ(
            column(std::string("SELECT K FROM W WHERE K LIKE N'") + k.pattern + "' ORDER BY N"),
            k.found)
            << k.pattern;
    // With ESCAPE '!', !_ is a literal underscore, like [_].
    EXPECT_EQ(column("SELECT K FROM W WHERE K LIKE N'KUZ!_%' ESCAPE '!'"), Strings{"KUZ_1"});
}

TEST_F(StandinCollation, CataloguesAndDatabaseNamesIgnoreCase) {
    RawConnection c(server().odbcString());
    // A lowercase database name is accepted, and the current catalog reports the name in its
    // stored upper case.
    RawStatement(c).run("USE kuz_ankara_" + std::to_string(thisYear()));
    EXPECT_EQ(c.currentCatalog(), company);
    auto tables =
        RawStatement(c).run("SELECT name FROM sys.tables WHERE name = 'demkart' OR name LIKE 'sab%'"
                            " ORDER BY name");
    // Table names match without case under both = and LIKE and come back in their stored spelling.
    EXPECT_EQ(tables.at(0).rows, (std::vector<Strings>{{"DEMKART"}, {"SABITLER"}}));
    auto dbs = RawStatement(c).run(
        "SELECT name FROM master.dbo.sysdatabases WHERE name = 'kuz_master' OR name = 'MASTER'");
    // Two rows: each name, given in the other case, found its database.
    EXPECT_EQ(dbs.at(0).rows.size(), 2u);
    auto columns = RawStatement(c).run("SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS "
                                       "WHERE TABLE_NAME = 'demkart' AND COLUMN_NAME = 'dmkkod'");
    EXPECT_EQ(columns.at(0).rows, (std::vector<Strings>{{"DMKKOD"}}));
    // Column values also compare without case; the lowercase literal finds the uppercase code.
    auto sample = RawStatement(c).run("SELECT DMKKOD FROM DEMKART WHERE DMKKOD = N'dmb-100'");
    EXPECT_EQ(sample.at(0).rows, (std::vector<Strings>{{"DMB-100"}}));
}

} // namespace
