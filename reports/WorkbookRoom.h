#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <xlsxwriter.h>

namespace kuz {

// libxlsxwriter tells a workbook that could not be written (a full disk, a failing device) only
// as "Zip generic error ZIP_ERRNO while creating the xlsx file", after printing its own lines on
// standard error; by the time workbook_close returns, errno no longer holds the system's reason.
// So the room is checked before the close: the system's text for what would make it fail, or
// nothing when it can go ahead.
//
// A sheet in constant-memory mode has its rows in a temporary file; closing the workbook writes
// the sheet out once more (its whole text) and then the zip (at most as large), both in the
// folder, with a few small parts besides. A folder with less room than that is full.
std::optional<std::string> workbookCloseObstacle(lxw_worksheet* sheet,
                                                 const std::filesystem::path& folder);

// The system's reason for a close that failed all the same, when the folder is now full;
// nothing when the library's own text is all there is to say.
std::optional<std::string> fullFolderReason(const std::filesystem::path& folder);

} // namespace kuz
