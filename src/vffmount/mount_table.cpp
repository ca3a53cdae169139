#include "vffmount/mount_table.hpp"

#include <sstream>

#include "fileio/fileio.hpp"

namespace vffmount {
namespace {

std::string read_whole(const std::string& path)
{
    fileio::File file = fileio::open_existing(fileio::Directory::current(), path, fileio::Step{});
    std::string text;
    std::byte buffer[65536];
    for (std::int64_t at = 0;;) {
        const std::size_t n = file.read_once(buffer, at, fileio::Step{});
        if (n == 0) return text;
        text.append(reinterpret_cast<const char*>(buffer), n);
        at += static_cast<std::int64_t>(n);
    }
}

// The kernel writes a blank, a tab, a newline and a backslash in a path as
// three octal digits after a backslash.
std::string unescaped(std::string_view field)
{
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits(field.substr(i + 1, 3));
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                path += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        path += field[i];
    }
    return path;
}

}  // namespace

std::optional<MountEntry> mount_at(std::string_view point)
{
    std::string table;
    try {
        table = read_whole("/proc/self/mountinfo");
    } catch (const fileio::Error&) {
        return std::nullopt;  // no table to ask: libfuse's own checks remain
    }
    std::optional<MountEntry> found;
    std::istringstream lines(table);
    // ID, parent ID, MAJOR:MINOR, root, mount point, ...
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, where;
        if (!(fields >> id >> parent >> device >> root >> where)) continue;
        if (unescaped(where) == point) found = MountEntry{device, unescaped(where)};
    }
    return found;
}

}  // namespace vffmount
