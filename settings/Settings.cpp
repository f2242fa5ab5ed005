/*
 * Loads and saves the main window's remembered texts through ProfileFile, in section MSSQL of the
 * file filePath() names. Each call builds a new ProfileFile, so the path follows the current
 * directory at that moment, and any key missing from the file falls back to the matching field of
 * defaults().
 */
#include "Settings.h"

#include "ProfileFile.h"

namespace kuz::settings {

SavedBoxes defaults() {
    return SavedBoxes{
        QStringLiteral("SQL Server Yetkilendirmesi"),
        QStringLiteral("localhost\\SQLEXPRESS"),
        QStringLiteral("sa"),
        QStringLiteral("qzt"),
        QStringLiteral("2024"),
    };
}

std::filesystem::path filePath() {
    return std::filesystem::current_path() / "KUZUtilSQL.INI";
}

SavedBoxes load() {
    // Each readString opens and parses the file again, so five keys mean five reads; a file that
    // is no profile file throws on the first one.
    const SavedBoxes d = defaults();
    ProfileFile file(filePath());
    SavedBoxes boxes;
    boxes.authentication = file.readString(section, keyAuthentication, d.authentication);
    boxes.server = file.readString(section, keyServer, d.server);
    boxes.user = file.readString(section, keyUser, d.user);
    boxes.password = file.readString(section, keyPassword, d.password);
    boxes.reportYear = file.readString(section, keyReportYear, d.reportYear);
    return boxes;
}

// Four separate writes, each locking and rewriting the file; if one throws, the keys written
// before it stay written.
void saveConnection(const SavedBoxes& boxes) {
    ProfileFile file(filePath());
    file.writeString(section, keyAuthentication, boxes.authentication);
    file.writeString(section, keyServer, boxes.server);
    file.writeString(section, keyUser, boxes.user);
    file.writeString(section, keyPassword, boxes.password);
}

void saveReportYear(const QString& reportYear) {
    ProfileFile(filePath()).writeString(section, keyReportYear, reportYear);
}

} // namespace kuz::settings
