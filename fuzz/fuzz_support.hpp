#pragma once
// What the fuzz targets share: a check that stops the run where it fails, so
// that libFuzzer keeps the input, and whole-file reads of what a run left.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline void require(bool holds)
{
    if (!holds) std::abort();
}

inline std::string read_all(const std::filesystem::path& path)
{
    std::string bytes(std::filesystem::file_size(path), '\0');
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    require(fd >= 0 && pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    close(fd);
    return bytes;
}

}  // namespace fuzz
