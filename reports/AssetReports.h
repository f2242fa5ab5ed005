#pragma once

#include "AssetColumns.h"

#include <QString>
#include <vector>

namespace kuz {

// Everything that tells one fixed-asset report from another, in one row. The texts are ones
// users keep: the workbook's file name, kuzbatch's option value and the step name stored in its
// journals, the window's captions. A report is its row: code passes `const AssetReportKind&`, and
// keeps a pointer to the row where it must keep a report (a run's step, kuzbatch's choice).
struct AssetReportKind {
    // The report query's statement for a report year.
    QString (*statement)(const QString& year);
    // The statement's columns: the report query's declared fields, the sheet's columns and the
    // grid window's (both reports have the same).
    const std::vector<ReportColumn>& (*columns)();
    // After the database's name in the workbook's file name.
    QString workbookSuffix;
    // The value of kuzbatch's --report that asks for it.
    QString optionValue;
    // The step of a database run that writes its workbook, as journals and result lines name it.
    QString stepName;
    // In a database run the report either takes the script's place or comes after the script.
    bool replacesScript;
    // The main window's command: the button (design name and caption) and the box beside it
    // (design name and hint) that makes a database run write the workbook in every database.
    QString buttonName;
    QString buttonCaption;
    QString boxName;
    QString boxHint;
    // Where the button and the box stand over the window's tab strip, in pixels from its left.
    int buttonX;
    int boxX;
};

// The reports, in the order of their buttons.
const std::vector<AssetReportKind>& assetReports();

} // namespace kuz
