/*
 * Builds the two fixed-asset report statements for a year by joining constant pieces around the
 * year's text. The detail statement is four SELECTs over DEMKART joined with DEMHAR, one per
 * period and joined by UNION, each with the period's own fields and a DONEM of '1' to '4'. The
 * summary statement wraps the same union as the subquery D and sums its amounts per asset and
 * year, with DONEM '0'. Each piece is built once, on its first call. The pieces must follow in the
 * order the statements use, since a piece closes the quote the previous one opened.
 */
#include "AssetStatements.h"

#include "AssetColumns.h"
#include "DatabaseList.h"

using namespace Qt::StringLiterals;

namespace kuz {
namespace {

QString blanks(int count) {
    return QString(count, u' ');
}

// The seven constant pieces of the two statements. A run of blanks is written as blanks(n) so
// that its length can be read; the server receives every blank as it stands.

const QString& summaryHead() {
    // Opens the summary: the asset fields and year pass through, every amount is summed over the
    // periods, and the FROM ( it ends with is closed by summaryEnd.
    static const QString piece =
        u"SELECT D.DMKKOD,D.DMKCINSI,D.DMKAMORTYUZDE,D.DMKGIRTARIH,D.DMKGIRTUTAR,"
        u"D.DMKAMORTSURE,D.DMKAMORTBITIS,DMHYIL,'0' AS DONEM,"
        u"SUM(D.DMHDUZONCAKTIF1)AS DMHDUZONCAKTIF1,"
        u"SUM(D.DMHDUZSONAKTIF1) AS DMHDUZSONAKTIF1,"
        u"SUM(D.DMHAKTIFFARK1) AS DMHAKTIFFARK1,SUM(D.DMHDEGARTFON1)AS DMHDEGARTFON1,"
        u"SUM(D.DMHDUZONCBIRIK1) AS DMHDUZONCBIRIK1,"
        u"SUM(D.DMHDUZSONBIRIK1)AS DMHDUZSONBIRIK1,"
        u"SUM(D.DMHBIRIKFARK1)AS DMHBIRIKFARK1,SUM(D.DMHAYRILAN1)as DMHAYRILAN1,"
        u"SUM(D.DMHAMORTORAN1)AS DMHAMORTORAN1,"
        u"SUM(D.DMHDUZKATSAYI1) AS DMHDUZKATSAYI1,SUM(D.TOPBIRAMORT) AS TOPBIRAMORT,"
        u"SUM(D.TOPAKTIFDEGER) AS TOPAKTIFDEGER"_s +
        blanks(2) + u"FROM"_s + blanks(2) + u"("_s;
    return piece;
}

// Only period 1 keeps the opening values DMHDUZONCAKTIF1 and DMHDUZONCBIRIK1. Its column names are
// the ones the union's rows carry, so the summary's D.* names match them. It ends inside the quote
// that holds the year.
const QString& period1() {
    static const QString piece =
        u"SELECT DMKKOD,DMKCINSI,DMKAMORTYUZDE,DMKGIRTARIH,DMKGIRTUTAR,DMKAMORTSURE,"
        u"DMKAMORTBITIS,DMHYIL,'1' AS DONEM,DMHDUZONCAKTIF1,0 AS DMHDUZSONAKTIF1,"
        u"DMHAKTIFFARK1,DMHDEGARTFON1,DMHDUZONCBIRIK1,0 AS DMHDUZSONBIRIK1,"
        u"DMHBIRIKFARK1,DMHAYRILAN1,DMHAMORTORAN1,DMHDUZKATSAYI1,0 AS TOPBIRAMORT,"
        u"0 AS TOPAKTIFDEGER"_s +
        blanks(2) +
        u"FROM DEMKART JOIN DEMHAR ON DMHDEMKOD=DMKKOD WHERE DMKCIKISFLAG=0 AND DMHKKEGFLAG=0 AND DMHYIL LIKE '"_s;
    return piece;
}

const QString& period2() {
    static const QString piece =
        u"'"_s + blanks(2) + u"UNION"_s + blanks(307) +
        u"SELECT DMKKOD,DMKCINSI,DMKAMORTYUZDE,DMKGIRTARIH,DMKGIRTUTAR,DMKAMORTSURE,"
        u"DMKAMORTBITIS,DMHYIL,'2' AS DONEM,0 AS DMHDUZONCAKTIF2,0 AS DMHDUZSONAKTIF2,"
        u"DMHAKTIFFARK2,DMHDEGARTFON2,0 AS DMHDUZONCBIRIK2,0 AS DMHDUZSONBIRIK2,"
        u"DMHBIRIKFARK2,DMHAYRILAN2,DMHAMORTORAN2,DMHDUZKATSAYI2,0 AS TOPBIRAMORT,"
        u"0 AS TOPAKTIFDEGER"_s +
        blanks(2) + u"FROM DEMKART JOIN DEMHAR ON DMHDEMKOD=DMKKOD"_s + blanks(3) +
        u"WHERE DMKCIKISFLAG=0 AND DMHKKEGFLAG=0 AND DMHYIL LIKE '"_s;
    return piece;
}

const QString& period3() {
    static const QString piece =
        u"'"_s + blanks(6) + u"UNION"_s + blanks(307) +
        u"SELECT DMKKOD,DMKCINSI,DMKAMORTYUZDE,DMKGIRTARIH,DMKGIRTUTAR,DMKAMORTSURE,"
        u"DMKAMORTBITIS,DMHYIL,'3' AS DONEM,0 AS DMHDUZONCAKTIF3,0 AS DMHDUZSONAKTIF3,"
        u"DMHAKTIFFARK3,DMHDEGARTFON3,0 AS DMHDUZONCBIRIK3,0 AS DMHDUZSONBIRIK3,"
        u"DMHBIRIKFARK3,DMHAYRILAN3,DMHAMORTORAN3,DMHDUZKATSAYI3,0 AS TOPBIRAMORT,"
        u"0 AS TOPAKTIFDEGER"_s +
        blanks(2) + u"FROM DEMKART JOIN DEMHAR ON DMHDEMKOD=DMKKOD"_s + blanks(3) +
        u"WHERE DMKCIKISFLAG=0 AND DMHKKEGFLAG=0 AND DMHYIL LIKE '"_s;
    return piece;
}

// Period 4 alone fills the closing values. A DMHDUZSONAKTIF4 of 0 falls back to DMHDUZONCAKTIF4,
// and TOPBIRAMORT adds DMHDUZONCBIRIK4, DMHBIRIKFARK4 and DMHAYRILAN4: 100, 20 and 5 give 125,
// which is the summary's whole sum, as the other periods put 0 there.
const QString& period4() {
    static const QString piece =
        u"'"_s + blanks(4) + u"UNION"_s + blanks(307) +
        u"SELECT DMKKOD,DMKCINSI,DMKAMORTYUZDE,DMKGIRTARIH,DMKGIRTUTAR,DMKAMORTSURE,"
        u"DMKAMORTBITIS,DMHYIL,'4' AS DONEM,0 AS DMHDUZONCAKTIF4,"
        u"CASE DMHDUZSONAKTIF4 WHEN 0 THEN DMHDUZONCAKTIF4"_s +
        blanks(2) +
        u"ELSE DMHDUZSONAKTIF4 END AS DMHDUZSONAKTIF4,DMHAKTIFFARK4,DMHDEGARTFON4,"
        u"0 AS DMHDUZONCBIRIK4,DMHDUZSONBIRIK4,DMHBIRIKFARK4,DMHAYRILAN4,"
        u"DMHAMORTORAN4,DMHDUZKATSAYI4,"
        u"(DMHDUZONCBIRIK4+DMHBIRIKFARK4+DMHAYRILAN4) AS TOPBIRAMORT,"
        u"CASE DMHDUZSONAKTIF4 WHEN 0 THEN DMHDUZONCAKTIF4"_s +
        blanks(2) + u"ELSE DMHDUZSONAKTIF4 END AS TOPAKTIFDEGER"_s + blanks(2) +
        u"FROM DEMKART JOIN DEMHAR ON DMHDEMKOD=DMKKOD"_s + blanks(2) +
        u"WHERE DMKCIKISFLAG=0 AND DMHKKEGFLAG=0 AND DMHYIL LIKE '"_s;
    return piece;
}

const QString& detailEnd() {
    static const QString piece = u"'"_s + blanks(3);
    return piece;
}

// Closes the year's quote and the subquery, then groups by the asset fields and year, giving one
// summary row per asset and year.
const QString& summaryEnd() {
    static const QString piece =
        u"'"_s + blanks(3) + u") AS D"_s + blanks(2) +
        u"GROUP BY D.DMKKOD,D.DMKCINSI,D.DMKAMORTYUZDE,D.DMKGIRTARIH,D.DMKGIRTUTAR,"
        u"D.DMKAMORTSURE,D.DMKAMORTBITIS,D.DMHYIL "_s;
    return piece;
}

} // namespace

QString detailStatement(const QString& year) {
    // The same literal text goes into all four LIKE conditions.
    const QString y = sqlLiteralText(year);
    return period1() + y + period2() + y + period3() + y + period4() + y + detailEnd();
}

QString summaryStatement(const QString& year) {
    const QString y = sqlLiteralText(year);
    return summaryHead() + period1() + y + period2() + y + period3() + y + period4() + y +
           summaryEnd();
}

std::vector<FieldDef> assetReportFields() {
    return declaredFields(assetColumns());
}

} // namespace kuz
