#include "WorkbookRoom.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/statvfs.h>

namespace kuz {

namespace {

// The sheet's other parts (styles, the workbook's part list, properties) and the zip's
// directory come to a few kilobytes.
constexpr unsigned long long smallParts = 32 * 1024;

std::optional<unsigned long long> freeBytes(const std::filesystem::path& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0)
        return std::nullopt;
    return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
}

std::string systemText(int error) {
    return std::strerror(error);
}

} // namespace

std::optional<std::string> workbookCloseObstacle(lxw_worksheet* sheet,
                                                 const std::filesystem::path& folder) {
    unsigned long long rows = 0;
    if (FILE* held = sheet->optimize_tmpfile) {
        // A row that did not reach the temporary file would be missing from the workbook
        // without the library noticing.
        if (std::fflush(held) != 0)
            return systemText(errno);
        if (std::ferror(held))
            return fullFolderReason(folder).value_or(systemText(EIO));
        const long end = std::ftell(held);
        if (end < 0)
            return systemText(errno);
        rows = static_cast<unsigned long long>(end);
    }
    const std::optional<unsigned long long> room = freeBytes(folder);
    if (room && *room < 2 * rows + smallParts)
        return systemText(ENOSPC);
    return std::nullopt;
}

std::optional<std::string> fullFolderReason(const std::filesystem::path& folder) {
    const std::optional<unsigned long long> room = freeBytes(folder);
    if (room && *room < smallParts)
        return systemText(ENOSPC);
    return std::nullopt;
}

} // namespace kuz
