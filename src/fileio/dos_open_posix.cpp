// The DOS-style opens on a POSIX system: a name looked up as DOS would find
// it, and a file replaced where it stands.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fileio/backend_posix.hpp"
#include "fileio/dos_open.hpp"

namespace fileio {
namespace {

using posix::Descriptor;
using posix::fail;
using posix::identity_of;

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

std::string ascii_upper_case(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ascii_upper_case(a) == ascii_upper_case(b);
}

// The entry of `dir` that matches `part` but for ASCII case; of several, the
// first in byte order, so that the choice never depends on the directory's
// order.
std::optional<std::string> case_insensitive_match(int dir, const std::string& part)
{
    const int fd = system_calls().openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    DIR* const stream = fdopendir(fd);
    if (stream == nullptr) {
        system_calls().close(fd);
        return std::nullopt;
    }
    std::optional<std::string> match;
    while (const dirent* entry = readdir(stream)) {
        const std::string_view candidate = entry->d_name;
        if (ascii_equal_ignoring_case(candidate, part) && (!match || candidate < *match)) {
            match = std::string(candidate);
        }
    }
    closedir(stream);
    return match;
}

// Names reach this file system as typed, upper-cased as DOS would have them,
// or as any entry that matches but for case: DOS names never told case
// apart.
Descriptor open_by_any_case(int dir, const std::string& part, int flags)
{
    Descriptor fd(system_calls().openat(dir, part.c_str(), flags, 0));
    if (fd.get() >= 0 || errno != ENOENT) return fd;
    if (const std::string upper = ascii_upper_case(part); upper != part) {
        fd = Descriptor(system_calls().openat(dir, upper.c_str(), flags, 0));
        if (fd.get() >= 0 || errno != ENOENT) return fd;
    }
    if (const auto match = case_insensitive_match(dir, part)) {
        fd = Descriptor(system_calls().openat(dir, match->c_str(), flags, 0));
        if (fd.get() >= 0 || errno != ENOENT) return fd;
    }
    errno = ENOENT;
    return Descriptor();
}

// "C:" names a drive on DOS; no drive is known here.
bool names_drive(std::string_view name)
{
    const char first = name[0];
    const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    return letter && name.size() >= 2 && name[1] == ':';
}

std::vector<std::string> path_parts(std::string_view name)
{
    std::vector<std::string> parts(1);
    for (const char c : name) {
        if (is_separator(c)) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// A file with no write bit at all is read-only for everyone, root included,
// as a read-only file was on DOS; one the user may not write is refused too.
// False when the name went away meanwhile.
bool check_writable(int dir, const std::string& name, const struct stat& status, Step where)
{
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) fail(EACCES, Operation::open, where);
    if (system_calls().faccessat(dir, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT) return false;
    fail(errno, Operation::open, where);
}

}  // namespace

std::optional<File> open_for_reading(const Directory& here, std::string_view name, Step where)
{
    if (names_drive(name)) fail(ENXIO, Operation::open, where);
    std::vector<std::string> parts = path_parts(name);
    const std::string last = std::move(parts.back());
    parts.pop_back();

    Descriptor directory;
    int dir = here.handle();
    if (is_separator(name[0])) {
        directory = Descriptor(system_calls().openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
        if (directory.get() < 0) fail(errno, Operation::open, where);
        dir = directory.get();
    }
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        Descriptor next = open_by_any_case(dir, part, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next.get() < 0) fail(errno, Operation::open, where);
        directory = std::move(next);
        dir = directory.get();
    }
    // A name that ends in a separator names the directory itself.
    if (last.empty()) fail(EISDIR, Operation::open, where);

    Descriptor file = open_by_any_case(dir, last, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        fail(errno, Operation::open, where);
    }
    struct stat status;
    if (system_calls().fstat(file.get(), &status) != 0) fail(errno, Operation::open, where);
    if (S_ISDIR(status.st_mode)) fail(EISDIR, Operation::open, where);
    posix::make_blocking(file.get(), status, where);
    return File(file.release(), identity_of(status));
}

File open_for_writing(const Directory& here, std::string_view name, Step where, std::optional<Identity> keep)
{
    const std::string path(name);
    const int dir = here.handle();
    // What stands at the name is removed and a new file made in its place,
    // never emptied and written again: other names of the old file keep its
    // bytes, nothing of its mode carries over, and another writer of the
    // name ends with a whole file of its own. Each pass either finishes or
    // finds that the name changed under it; a few passes settle any race
    // that is not an attack, and an attack gets a refusal.
    for (int pass = 0; pass < 8; ++pass) {
        Descriptor fd(system_calls().openat(dir, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() >= 0) return File(fd.release(), {});
        if (errno != EEXIST) fail(errno, Operation::open, where);

        struct stat status;
        if (system_calls().fstatat(dir, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            fail(errno, Operation::open, where);
        }
        // A link is replaced, never written through.
        if (!S_ISLNK(status.st_mode)) {
            posix::check_replaceable(status, keep, where);
            if (!check_writable(dir, path, status, where)) continue;
        }
        if (system_calls().unlinkat(dir, path.c_str(), 0) != 0 && errno != ENOENT) fail(errno, Operation::open, where);
    }
    fail(EEXIST, Operation::open, where);
}

}  // namespace fileio
