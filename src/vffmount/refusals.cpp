#include "vffmount/refusals.hpp"

#include <filesystem>

#include "console/console.hpp"
#include "vffmount/mount_table.hpp"

namespace vffmount {
namespace {

using Kind = fileio::AccessEntry::Kind;

std::string shown(const std::filesystem::path& path)
{
    return console::printable_text(path.string());
}

std::string octal(std::uint32_t mode)
{
    std::string digits;
    for (int shift = 9; shift >= 0; shift -= 3) digits += static_cast<char>('0' + (mode >> shift & 7));
    return digits;
}

// Whom the members' read bits let in besides the owner.
bool group_may_read(const fileio::Status& status) { return (status.mode & 0040) != 0; }
bool others_may_read(const fileio::Status& status) { return (status.mode & 0004) != 0; }

// An entry for a user or group, or the owning group's under a mask, that
// keeps from reading someone whom the group or others' bits let read.
std::optional<std::string> list_refusal(const std::vector<fileio::AccessEntry>& list, const fileio::Status& status)
{
    if (!group_may_read(status) && !others_may_read(status)) return std::nullopt;
    bool mask_reads = true;
    for (const fileio::AccessEntry& entry : list) {
        if (entry.kind == Kind::mask) mask_reads = entry.read;
    }
    for (const fileio::AccessEntry& entry : list) {
        const bool reads = entry.read && mask_reads;
        if (reads) continue;
        switch (entry.kind) {
        case Kind::user: return "user " + std::to_string(entry.id);
        case Kind::group: return "group " + std::to_string(entry.id);
        case Kind::owning_group: return std::string("the owning group");
        default: break;
        }
    }
    return std::nullopt;
}

// The first directory on the way to the folder file that keeps out a class
// of users that its read bits let in.
std::optional<std::filesystem::path> closed_directory(const std::filesystem::path& file, const fileio::Status& status)
{
    for (std::filesystem::path dir = file.parent_path();; dir = dir.parent_path()) {
        const fileio::Status here = fileio::status_at(fileio::Directory::current(), dir.string(), true, fileio::Step{});
        // A directory of the file's group lets its group in by the group's
        // bit; any other lets the group's members in as others.
        const std::uint32_t group_search = here.group == status.group ? 0010 : 0001;
        if (others_may_read(status) && !(here.mode & 0001)) return dir;
        if (group_may_read(status) && !(here.mode & group_search)) return dir;
        if (dir == dir.root_path()) return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> mount_point_refusal(const std::string& point, bool nonempty)
{
    // "LINK/" would follow the link: the name itself is looked at.
    std::string itself = point;
    while (itself.size() > 1 && itself.ends_with('/')) itself.pop_back();
    const std::filesystem::path absolute = std::filesystem::absolute(itself).lexically_normal();
    const std::string named = "mount point " + shown(absolute);
    try {
        const fileio::Status status = fileio::status_at(fileio::Directory::current(), itself, false, fileio::Step{});
        if (status.link) {
            return named + " is a symbolic link: name the directory it leads to, which fusermount3 -u then unmounts";
        }
        std::error_code error;
        const std::filesystem::path real = std::filesystem::canonical(absolute, error);
        if (!error && mount_at(real.string())) {
            return named + " is a mount point already: unmount it first (fusermount3 -u " + shown(absolute) + ")";
        }
        if (status.directory && !nonempty && fileio::holds_entries(fileio::Directory::current(), itself, fileio::Step{})) {
            return named + " holds files, which the mount would hide: empty it, or mount with -o nonempty";
        }
    } catch (const fileio::Error&) {
        // libfuse says what keeps it from the mount point, in its words.
    }
    return std::nullopt;
}

std::optional<std::string> sharing_refusal(const FolderFile& folder, const std::string& path)
{
    const fileio::Status status = folder.current_status();
    const std::string refused = "-o allow_other refused: ";
    try {
        if (const auto who = list_refusal(folder.file().access_list(fileio::Step{}), status)) {
            return refused + "its access control list keeps " + *who + " from reading it, though its mode (" +
                   octal(status.mode) + ") does not: other users would read through the mount what it keeps from them";
        }
        const std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
        if (const auto dir = closed_directory(absolute, status)) {
            return refused + "directory " + shown(*dir) + " keeps out users that its mode (" + octal(status.mode) +
                   ") lets read: they would read through the mount what they cannot reach";
        }
    } catch (const fileio::Error& error) {
        return refused + "cannot tell who may read it: " + error.what();
    }
    return std::nullopt;
}

}  // namespace vffmount
