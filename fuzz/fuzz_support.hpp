#pragma once
// What the fuzz targets share: a check that stops the run where it fails, so
// that libFuzzer keeps the input, whole-file reads of what a run left, and a
// scratch directory for the targets that write.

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

// A scratch directory named after `prefix` on a memory file system where
// there is one (every run flushes its folder file to the disk), removed when
// the process ends; made at the first call.
inline const std::filesystem::path& scratch(const char* prefix)
{
    static const std::filesystem::path path = [prefix] {
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
        std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
        require(mkdtemp(pattern.data()) != nullptr);
        std::atexit([] { std::filesystem::remove_all(scratch(nullptr)); });
        return std::filesystem::path(pattern);
    }();
    return path;
}

// The run's own directory in the scratch directory, empty.
inline std::filesystem::path fresh_run_directory(const char* prefix)
{
    const std::filesystem::path dir = scratch(prefix) / "run";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    return dir;
}

}  // namespace fuzz
