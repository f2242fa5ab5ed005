/*
 * Builds one list of the fixed-asset report's columns and derives two views from it. Each column
 * holds its query field, its sheet caption and cell kind, and its grid layout. declaredFields
 * gives the fields in list order, and inGridOrder gives the columns in grid order. The list is a
 * function-local static, built on the first call, so the reference assetColumns returns stays
 * valid while the program runs.
 */
#include "AssetColumns.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kuz {
namespace {

FieldDef text(const char16_t* name, int size) {
    return {QString::fromUtf16(name), FieldKind::Text, size};
}

FieldDef integer(const char16_t* name) {
    return {QString::fromUtf16(name), FieldKind::Integer};
}

// The amounts and rates of the cards and movements: decimal(28, 9).
FieldDef decimal(const char16_t* name) {
    return {QString::fromUtf16(name), FieldKind::Decimal, 28, 9};
}

FieldDef real(const char16_t* name) {
    return {QString::fromUtf16(name), FieldKind::Real};
}

FieldDef dateTime(const char16_t* name) {
    return {QString::fromUtf16(name), FieldKind::DateTime};
}

} // namespace

// The static is built once, on the first call; C++ makes that first construction safe against
// concurrent callers. A report query declares its fields in this list's order, so reordering the
// list also reorders what the query declares and what the sheet shows.
const std::vector<ReportColumn>& assetColumns() {
    using K = CellKind;
    // A union takes its column names from its first SELECT, period 1's: the DMH...1 fields hold
    // the values of every period.
    static const std::vector<ReportColumn> columns = {
        // The query's field; the sheet's caption and kind of cell; the grid's position, caption,
        // width, and whether it starts hidden.
        {text(u"DMKKOD", 40), u"KOD"_s, K::Text, {0, u"KOD"_s, 196}},
        {text(u"DMKCINSI", 80), u"AÇIKLAMA"_s, K::Text, {1, u"CİNSİ"_s, 251}},
        {decimal(u"DMKAMORTYUZDE"), u"AMORT YÜZ."_s, K::Number, {2, u"AMOR YÜZDE"_s, 97}},
        {dateTime(u"DMKGIRTARIH"), u"GİRİŞ TAR."_s, K::Date, {3, u"GİRİŞ TARİHİ"_s, 0}},
        {decimal(u"DMKGIRTUTAR"), u"GİRİŞ TUTAR"_s, K::Number, {4, u"TUTAR"_s, 83}},
        {integer(u"DMKAMORTSURE"), u"AMROT.SÜRE"_s, K::Integer, {5, u"AMORTSURE"_s, 77}},
        {integer(u"DMKAMORTBITIS"), u"AMORT.BİTİŞ"_s, K::Integer, {6, u"AMORTBITIS"_s, 82}},
        {text(u"DONEM", 5), u"DÖNEM"_s, K::Integer, {8, QString(), 46}},
        {integer(u"DMHYIL"), u"YIL"_s, K::Integer, {7, u"YIL"_s, 56}},
        {decimal(u"DMHDUZONCAKTIF1"), u"DÜZ.ÖNC.AKTİF"_s, K::Number, {9, u"DUZ.ONC.AKTFF"_s, 94}},
        {decimal(u"DMHDUZSONAKTIF1"), u"DÜZ.SON.AKTİF"_s, K::Number, {10, u"DÜZ.SON.AKTİF"_s, 92}},
        {decimal(u"DMHAKTIFFARK1"), u"AKTİF FARK"_s, K::Number, {11, u"AKTIFFARK"_s, 78}},
        {decimal(u"DMHDEGARTFON1"), u"DEĞ.ART.FON"_s, K::Number, {12, u"DEG.ART.FON"_s, 88, true}},
        {decimal(u"DMHDUZONCBIRIK1"),
         u"DÜZ.ÖNC.BİRİK.FARK"_s,
         K::Number,
         {13, u"DUZ.ONC.BIRIK"_s, 102}},
        {decimal(u"DMHDUZSONBIRIK1"),
         u"DÜZ.SON.BİRİK.FARK"_s,
         K::Number,
         {14, u"DUZ.SON.BIRIK"_s, 92}},
        {decimal(u"DMHBIRIKFARK1"), u"BİRİKMİŞ FARK"_s, K::Number, {15, u"BIRIK.FARK"_s, 69}},
        {decimal(u"DMHAYRILAN1"), u"AYRILAN AMORT."_s, K::Number, {16, u"AYRILAN"_s, 72}},
        {decimal(u"DMHAMORTORAN1"), u"AMORT.ORAN"_s, K::Number, {17, u"AMORT.ORAN"_s, 87}},
        {decimal(u"DMHDUZKATSAYI1"), u"DÜZ.KAT SAYISI"_s, K::Number, {18, u"DÜZ.KATSAYI"_s, 84}},
        {real(u"TOPBIRAMORT"), u"TOP.BİRİK.AMORT."_s, K::Number, {19, QString(), 97}},
        {real(u"TOPAKTIFDEGER"), u"TOP.AKTİF DEĞER"_s, K::Number, {20, QString(), 95}},
    };
    return columns;
}

// Each field is copied in list order, one per column, so fields[i] is the field of columns[i]; an
// empty list gives an empty result.
std::vector<FieldDef> declaredFields(const std::vector<ReportColumn>& columns) {
    std::vector<FieldDef> fields;
    for (const ReportColumn& column : columns)
        fields.push_back(column.field);
    return fields;
}

// The pointers point into the vector passed in, so that vector must outlive the result;
// assetColumns' static list does.
std::vector<const ReportColumn*> inGridOrder(const std::vector<ReportColumn>& columns) {
    std::vector<const ReportColumn*> ordered;
    for (const ReportColumn& column : columns)
        ordered.push_back(&column);
    // A stable sort on grid.position keeps list order among equal positions. DONEM is the eighth
    // entry with position 8, and DMHYIL is the ninth with position 7. The sort therefore puts
    // DMHYIL at index 7 of the result and DONEM at index 8.
    std::ranges::stable_sort(ordered, {}, [](const ReportColumn* c) { return c->grid.position; });
    return ordered;
}

} // namespace kuz
