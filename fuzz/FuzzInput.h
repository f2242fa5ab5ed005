#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

// Helpers the fuzz targets share, with no Qt (the stand-in's targets have none): the input as
// a file for the readers that take a path, and a check that stops the run with a message.
namespace kuzfuzz {

// A file of this process's own, rewritten with each input and removed when the run ends.
class InputFile {
public:
    explicit InputFile(const std::string& name)
        : folder_(std::filesystem::temp_directory_path() /
                  ("kuzfuzz-" + std::to_string(::getpid()))),
          path_(folder_ / name) {
        std::filesystem::create_directories(folder_);
    }
    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::filesystem::path& write(const std::uint8_t* data, std::size_t size) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path_;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

// A broken promise of the reader: abort, so libFuzzer keeps the input that did it.
inline void check(bool holds, std::string_view what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %.*s\n", static_cast<int>(what.size()), what.data());
        std::abort();
    }
}

} // namespace kuzfuzz
