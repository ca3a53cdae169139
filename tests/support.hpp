#pragma once
// What the tests share: folder files built in memory, scratch directories,
// and a built binary run as a user runs it.

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test {

namespace fs = std::filesystem;

// Builds a folder file. Members added with member() get their data laid out
// after the directory; raw entries name any offset and length.
class FolderBuilder {
public:
    FolderBuilder& member(std::string name_field, std::string data);
    FolderBuilder& entry(std::string name_field, std::int32_t data_offset, std::int32_t data_length);
    // The stored count; by default the number of entries.
    FolderBuilder& count(std::int16_t stored);
    std::string bytes() const;

private:
    struct Entry {
        std::string name_field;
        std::optional<std::string> data;
        std::int32_t data_offset;
        std::int32_t data_length;
    };
    std::vector<Entry> entries_;
    std::optional<std::int16_t> count_;
};

// The 64-byte header alone, with a stored count.
std::string header(std::int16_t count);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // The names in the directory, sorted.
    std::vector<std::string> names() const;

private:
    fs::path path_;
};

void write_file(const fs::path& path, const std::string& bytes);
std::string read_file(const fs::path& path);

struct Result {
    std::string out;  // every byte on standard output
    std::string err;  // every byte on standard error
    int status;       // exit status, or 128 + signal
};

struct RunOptions {
    std::optional<rlim_t> file_size_limit;
    bool unprivileged = false;       // as an ordinary user, where the tests run as root
    bool close_standard_fds = false;  // 0, 1 and 2 closed (standard output not captured)
    bool stdout_closed_pipe = false;  // standard output a pipe nobody reads
    bool stdout_closed = false;       // standard output closed, standard error captured
    std::optional<fs::path> stdout_file;  // standard output appended to this file (not captured)
    std::vector<std::string> environment;  // NAME=VALUE set for the child, besides the runner's own
    std::optional<std::string> standard_input;  // bytes (up to a pipe's capacity) through a pipe, in place of /dev/null
};

// Runs `binary` in `dir` with `args`; standard input is /dev/null unless given. A Windows
// build (a name ending in .exe) runs under Wine.
Result run_binary(const std::string& binary, const fs::path& dir, const std::vector<std::string>& args,
                  const RunOptions& options = {});

// Bytes that differ from position to position, and from a shifted copy.
std::string pattern(std::size_t size);

// The binary under test is the Windows build, run under Wine.
inline constexpr bool windows = TESTS_UNDER_WINE;

// Why a case cannot be shown against the Windows build.
inline constexpr const char* wine_quotes =
    "Windows takes the raw command line, and Wine quotes each argument that holds a blank, a tab, a CR or a byte "
    "outside ASCII, so such a tail cannot be typed through it";
inline constexpr const char* wine_symlinks =
    "Wine shows a Unix symbolic link as the file it points to, not as a link";
inline constexpr const char* wine_root =
    "Wine cannot start as another user, and as root no permission refuses a write";
inline constexpr const char* no_terminal = "a Windows console is not a terminal";

}  // namespace test
