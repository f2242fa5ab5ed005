#include "AssetSheet.h"

#include "Query.h"
#include "Spreadsheet.h"

#include <algorithm>
#include <stdexcept>

namespace kuz {

const std::vector<SheetColumn>& assetSheetColumns() {
    using K = CellKind;
    static const std::vector<SheetColumn> columns = {
        {u"KOD"_qs, u"DMKKOD"_qs, K::Text},
        {u"AÇIKLAMA"_qs, u"DMKCINSI"_qs, K::Text},
        {u"AMORT YÜZ."_qs, u"DMKAMORTYUZDE"_qs, K::Number},
        {u"GİRİŞ TAR."_qs, u"DMKGIRTARIH"_qs, K::Date},
        {u"GİRİŞ TUTAR"_qs, u"DMKGIRTUTAR"_qs, K::Number},
        {u"AMROT.SÜRE"_qs, u"DMKAMORTSURE"_qs, K::Integer},
        {u"AMORT.BİTİŞ"_qs, u"DMKAMORTBITIS"_qs, K::Integer},
        {u"DÖNEM"_qs, u"DONEM"_qs, K::Integer},
        {u"YIL"_qs, u"DMHYIL"_qs, K::Integer},
        {u"DÜZ.ÖNC.AKTİF"_qs, u"DMHDUZONCAKTIF1"_qs, K::Number},
        {u"DÜZ.SON.AKTİF"_qs, u"DMHDUZSONAKTIF1"_qs, K::Number},
        {u"AKTİF FARK"_qs, u"DMHAKTIFFARK1"_qs, K::Number},
        {u"DEĞ.ART.FON"_qs, u"DMHDEGARTFON1"_qs, K::Number},
        {u"DÜZ.ÖNC.BİRİK.FARK"_qs, u"DMHDUZONCBIRIK1"_qs, K::Number},
        {u"DÜZ.SON.BİRİK.FARK"_qs, u"DMHDUZSONBIRIK1"_qs, K::Number},
        {u"BİRİKMİŞ FARK"_qs, u"DMHBIRIKFARK1"_qs, K::Number},
        {u"AYRILAN AMORT."_qs, u"DMHAYRILAN1"_qs, K::Number},
        {u"AMORT.ORAN"_qs, u"DMHAMORTORAN1"_qs, K::Number},
        {u"DÜZ.KAT SAYISI"_qs, u"DMHDUZKATSAYI1"_qs, K::Number},
        {u"TOP.BİRİK.AMORT."_qs, u"TOPBIRAMORT"_qs, K::Number},
        {u"TOP.AKTİF DEĞER"_qs, u"TOPAKTIFDEGER"_qs, K::Number},
    };
    return columns;
}

namespace {

// How many characters a value takes on the sheet, as a spreadsheet shows it in the general
// format (about ten significant digits) or the date format ("dd.mm.yyyy").
int shownLength(CellKind kind, const Query& report, int field, qsizetype row) {
    if (report.isNull(field, row))
        return 0;
    switch (kind) {
    case CellKind::Text:
        return static_cast<int>(report.asText(field, row).size());
    case CellKind::Integer:
        return static_cast<int>(QString::number(report.asInt(field, row)).size());
    case CellKind::Number:
        return static_cast<int>(QString::number(report.asDouble(field, row), 'g', 10).size());
    case CellKind::Date:
        return 10;
    }
    return 0;
}

// The width of a column in characters: its caption and its values, looked at in the first
// rows only (a report's columns keep their kind of values; the whole of a large report would
// cost as much as writing it), with room for the filter button, within reason.
class ColumnWidths {
public:
    static constexpr qsizetype rowsLookedAt = 1000;

    explicit ColumnWidths(const std::vector<SheetColumn>& columns) {
        for (const SheetColumn& c : columns)
            widths_.push_back(static_cast<int>(c.caption.size()) + filterButton);
    }
    void add(size_t column, int length) {
        widths_[column] = std::max(widths_[column], length + margin);
    }
    double of(size_t column) const { return std::min(widths_[column], widest); }

private:
    static constexpr int filterButton = 3, margin = 2, widest = 60;
    std::vector<int> widths_;
};

} // namespace

void writeAssetSheet(Spreadsheet& sheet, Query& report) {
    const std::vector<SheetColumn>& columns = assetSheetColumns();
    report.first();
    for (size_t c = 0; c < columns.size(); ++c)
        sheet.writeText(1, static_cast<int>(c) + 1, columns[c].caption);
    // Each column's field is found once; a missing one fails before any record is written.
    std::vector<int> fields;
    for (const SheetColumn& column : columns)
        fields.push_back(report.fieldIndex(column.field));
    ColumnWidths widths(columns);
    int row = 2;
    for (; !report.eof(); report.next(), ++row) {
        const qsizetype r = report.position();
        for (size_t c = 0; c < columns.size(); ++c) {
            const int field = fields[c];
            const int column = static_cast<int>(c) + 1;
            const bool null = report.isNull(field, r);
            if (r < ColumnWidths::rowsLookedAt)
                widths.add(c, shownLength(columns[c].kind, report, field, r));
            switch (columns[c].kind) {
            case CellKind::Text:
                if (!null)
                    sheet.writeText(row, column, report.asText(field, r));
                break;
            case CellKind::Integer:
                sheet.writeInteger(row, column, report.asInt(field, r));
                break;
            case CellKind::Number:
                sheet.writeNumber(row, column, null ? 0.0 : report.asDouble(field, r));
                break;
            case CellKind::Date:
                if (!null)
                    sheet.writeDate(row, column, report.asDateTime(field, r));
                break;
            }
        }
    }
    // A report opens ready to read: every value seen whole, the captions in view, filters on.
    for (size_t c = 0; c < columns.size(); ++c)
        sheet.setColumnWidth(static_cast<int>(c) + 1, widths.of(c));
    sheet.freezeCaptionRow();
    sheet.addFilter(row - 1, static_cast<int>(columns.size()));
}

std::filesystem::path workbookPath(const std::filesystem::path& folder, const QString& database,
                                   const QString& suffix) {
    // A database name is a name, never a path: "../x" or "/abs/x" must not leave the folder.
    // Folder separators, the characters Windows refuses in a file name (the workbooks are
    // often copied to Windows shares) and control characters become "_".
    QString name = database + suffix;
    for (QChar& c : name)
        if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c))
            c = u'_';
    const std::filesystem::path file = name.toStdString();
    if (name.isEmpty() || file != file.filename() || name == u"." || name == u"..")
        throw std::runtime_error(QStringLiteral("The database name \"%1\" cannot name a workbook")
                                     .arg(database)
                                     .toStdString());
    return folder / file;
}

void exportAssetWorkbook(Query& report, const std::function<std::filesystem::path()>& fileName) {
    const std::unique_ptr<Spreadsheet> spreadsheet = openSpreadsheet();
    spreadsheet->newWorkbook();
    writeAssetSheet(*spreadsheet, report);
    spreadsheet->saveAs(fileName());
    spreadsheet->close();
    spreadsheet->quit();
}

} // namespace kuz
