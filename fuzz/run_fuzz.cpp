// A whole run over any folder file, in a private directory. After each input:
// the folder file is unchanged, no file exists but the folder file and files
// that some entry names, nothing was written beside the directory, and no
// descriptor was left open.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "folder/folder.hpp"
#include "kelpo/kelpo.hpp"
#include "fuzz_support.hpp"

namespace {

namespace fs = std::filesystem;

using fuzz::require;

// A private parent with the run's directory as its only entry.
struct Sandbox {
    Sandbox()
    {
        std::string pattern = (fs::temp_directory_path() / "kelpo-fuzz-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr);
        parent = pattern;
        here = parent / "run";
        fs::create_directory(here);
        here_fd = open(here.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        require(here_fd >= 0 && null_fd >= 0);
    }
    ~Sandbox() { fs::remove_all(parent); }
    fs::path parent;
    fs::path here;
    int here_fd;
    int null_fd;
};

using fuzz::read_all;

// Every name an entry of the file decodes to, as the file system gets it.
std::set<std::string> named_by_entries(const std::string& bytes)
{
    const auto at = [&](std::size_t offset, std::size_t size) {
        std::string field(size, '\0');
        if (offset < bytes.size()) field.replace(0, std::min(size, bytes.size() - offset), bytes, offset, size);
        return field;
    };
    const std::string count_field = at(34, 2);
    const std::int16_t count = folder::decode_int16(std::as_bytes(std::span<const char, 2>(count_field.data(), 2)));
    std::set<std::string> names;
    for (std::int32_t number = 1; number <= count; ++number) {
        const std::string field = at(static_cast<std::size_t>(folder::entry_field_offset(number, folder::entry::name)), 12);
        std::string name = folder::decode_name(std::as_bytes(std::span<const char, 12>(field.data(), 12)));
        name.erase(name.find_last_not_of(' ') + 1);
        names.insert(name);
    }
    return names;
}

int lowest_free_descriptor()
{
    const int fd = dup(0);
    close(fd);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Sandbox sandbox;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const fs::path folder_path = sandbox.here / "F.TV1";
    {
        const int fd = open(folder_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        require(fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    const int free_before = lowest_free_descriptor();

    const console::Console console(sandbox.null_fd, false, false);
    const int status = kelpo::run("f.tv1", fileio::Directory(sandbox.here_fd), console);

    require(status == kelpo::complete || status == kelpo::refused || status == kelpo::failed);
    require(lowest_free_descriptor() == free_before);
    require(read_all(folder_path) == bytes);
    const std::set<std::string> allowed = named_by_entries(bytes);
    for (const auto& entry : fs::directory_iterator(sandbox.here)) {
        const std::string name = entry.path().filename().string();
        if (name == "F.TV1") continue;
        require(allowed.count(name) == 1);
        require(entry.is_regular_file() && !entry.is_symlink());
        fs::remove(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(sandbox.parent)) require(entry.path() == sandbox.here);
    return 0;
}
