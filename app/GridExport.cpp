/*
 * Writes a table view's shown columns and all its model's rows to an xlsx or csv file, and puts
 * that on the view's context menu. addExport adds a separator and two actions. Each action runs
 * exportGridAs, which asks for a file and calls exportGrid. exportGrid opens a writer by the
 * file's extension, writes the titles, passes each row from allRows to it and commits. An
 * exception from any step reaches the error box in the action's slot.
 */
#include "GridExport.h"

#include "BusyCursor.h"
#include "ErrorBox.h"
#include "FileDialog.h"
#include "GridRows.h"
#include "TableFile.h"

#include <QAction>
#include <QTableView>

namespace kuz::grid {

void exportGrid(const QTableView& grid, const std::filesystem::path& file) {
    const QAbstractItemModel* model = grid.model();
    // openTableFile picks the writer by the file's extension.
    const std::unique_ptr<TableFile> table = openTableFile(file);
    const std::vector<int> columns = shownColumns(grid);
    table->caption(model ? columnTitles(*model, columns) : QStringList());
    if (model)
        allRows(*model, columns,
                [&](const std::vector<FieldValue>& values,
                    const std::vector<ResultColumn>& described) { table->row(values, described); });
    // Called only after every row is written.
    table->commit();
}

bool exportGridAs(const QTableView& grid, ExportKind kind) {
    // The kind sets the default extension, so a name typed without one gets xlsx or csv.
    FileDialog dialog(FileDialog::Kind::Save, kind == ExportKind::Workbook ? QStringLiteral("xlsx")
                                                                           : QStringLiteral("csv"));
    if (!dialog.execute(grid.window()))
        return false;
    // The busy cursor covers only the writing; a cancelled dialog returns before it is set.
    cursor::setBusy();
    exportGrid(grid, dialog.fileName.toStdString());
    cursor::setDefault();
    return true;
}

void addExport(QTableView* grid) {
    auto* separator = new QAction(grid);
    separator->setSeparator(true);
    grid->addAction(separator);
    const auto add = [grid](const QString& caption, const char* name, ExportKind kind) {
        auto* action = new QAction(caption, grid);
        action->setObjectName(QString::fromLatin1(name));
        // A slot: the failure is shown here, as the main window's commands show theirs.
        QObject::connect(action, &QAction::triggered, grid, [grid, kind] {
            try {
                exportGridAs(*grid, kind);
            } catch (const std::exception& e) {
                showErrorBox(QString::fromUtf8(e.what()));
            }
        });
        grid->addAction(action);
    };
    add(QStringLiteral("Excel'e Aktar..."), "ExportWorkbook", ExportKind::Workbook);
    add(QStringLiteral("CSV'ye Aktar..."), "ExportCsv", ExportKind::Csv);
    // The view's actions, the copy actions included, make up its right-click menu.
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
}

} // namespace kuz::grid
