/*
 * Creates a hidden temporary file beside the target with mkstemp and gives it the target's
 * permission bits, or newFileMode when there is no target. Bytes are written into it; commit then
 * fsyncs, closes and renames it over the target. The destructor closes the descriptor and removes
 * the temporary file unless commit renamed it.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kuz {

AtomicFile::AtomicFile(std::filesystem::path target, mode_t newFileMode, std::string failureMessage)
    : target_(std::move(target)), failureMessage_(std::move(failureMessage)) {
    mode_t mode = newFileMode;
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        // stat succeeded, so errno says nothing of this.
        if (S_ISDIR(st.st_mode))
            throw FileError(failureMessage_, EISDIR);
        // Keeps only the permission, setuid, setgid and sticky bits: 0100644 gives 0644.
        mode = st.st_mode & 07777;
    }
    std::filesystem::path folder = target_.parent_path();
    if (folder.empty())
        folder = ".";
    // For out/report.csv the pattern is out/.report.csv.XXXXXX, in the target's folder so the
    // rename stays on one file system.
    std::string pattern = (folder / ("." + target_.filename().string() + ".XXXXXX")).string();
    // mkstemp rewrites the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0)
        fail();
    temp_ = name.data();
    if (::fchmod(fd_, mode) != 0) {
        ::close(fd_);
        ::unlink(temp_.c_str());
        fail();
    }
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temp_.empty())
        ::unlink(temp_.c_str());
}

std::string FileError::withReason() const {
    return std::string(what()) + ": " + std::strerror(error);
}

void AtomicFile::fail() const {
    throw FileError(failureMessage_, errno);
}

void AtomicFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail();
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void AtomicFile::commit() {
    if (::fsync(fd_) != 0)
        fail();
    int fd = fd_;
    // Cleared before close, so the destructor never closes the descriptor a second time, even when
    // close fails.
    fd_ = -1;
    if (::close(fd) != 0)
        fail();
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        fail();
    committed_ = true;
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         mode_t newFileMode, const std::string& failureMessage) {
    AtomicFile file(target, newFileMode, failureMessage);
    file.write(bytes);
    file.commit();
}

} // namespace kuz
