// File access on a POSIX system: the backend's calls, the table of system
// calls that tests replace, directories, and the plain opens.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <utility>
#include <cstring>
#include <string>

#include "fileio/backend.hpp"
#include "fileio/backend_posix.hpp"

namespace fileio {

using posix::Descriptor;
using posix::fail;
using posix::identity_of;
using posix::retrying;

// Setting the status flags to 0 clears O_NONBLOCK; F_SETFL leaves the access mode as it was
// opened. Only a regular file is changed here. A FIFO stays non-blocking until read_next meets
// EAGAIN on it.
void posix::make_blocking(int fd, const struct stat& status, Step where)
{
    if (S_ISREG(status.st_mode) && system_calls().set_status_flags(fd, 0) != 0) fail(errno, Operation::open, where);
}

// Each refusal has its own error: EISDIR for a directory, EEXIST for anything else that is not a
// regular file, EBUSY for the very file `keep` names. Without `keep` that last test is skipped.
void posix::check_replaceable(const struct stat& status, std::optional<Identity> keep, Step where)
{
    if (S_ISDIR(status.st_mode)) fail(EISDIR, Operation::open, where);
    if (!S_ISREG(status.st_mode)) fail(EEXIST, Operation::open, where);
    if (keep && identity_of(status) == *keep) fail(EBUSY, Operation::open, where);
}

namespace backend {

// Reads at `offset` without moving the descriptor's own position. The count may be short and is 0
// at the end: asking for 4096 bytes at 10000 in a file of 10010 gives 10.
std::size_t read_at(Handle handle, std::byte* buffer, std::size_t size, std::int64_t offset, Step where)
{
    const ssize_t n = retrying([&] { return system_calls().pread(handle, buffer, size, offset); });
    if (n < 0) fail(errno, Operation::transfer, where);
    return static_cast<std::size_t>(n);
}

// The same read as read_at, but a failure comes back as nullopt, so that the caller can go on
// without an error being raised.
std::optional<std::size_t> try_read_at(Handle handle, std::byte* buffer, std::size_t size, std::int64_t offset)
{
    const ssize_t n = retrying([&] { return system_calls().pread(handle, buffer, size, offset); });
    if (n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
}

// Reads from the descriptor's own position, which pread cannot do for a pipe. A count of 0 means
// the end of the input.
std::size_t read_next(Handle handle, std::byte* buffer, std::size_t size, Step where)
{
    ssize_t n = retrying([&] { return ::read(handle, buffer, size); });
    // A FIFO opened without blocking, whose writer has not written yet: from
    // now on its reads wait for the bytes.
    if (n < 0 && errno == EAGAIN) {
        // With the flags at 0 the second read waits for data. Its result replaces the first one,
        // so the check below judges whichever read came last.
        if (system_calls().set_status_flags(handle, 0) != 0) fail(errno, Operation::transfer, where);
        n = retrying([&] { return ::read(handle, buffer, size); });
    }
    if (n < 0) fail(errno, Operation::transfer, where);
    return static_cast<std::size_t>(n);
}

Handle standard_input() { return STDIN_FILENO; }

// Writes at the descriptor's position and may take less than `size`; the caller has to go on from
// the count returned.
std::size_t write(Handle handle, const std::byte* data, std::size_t size, Step where)
{
    const ssize_t n = retrying([&] { return system_calls().write(handle, data, size); });
    if (n < 0) fail(errno, Operation::transfer, where);
    return static_cast<std::size_t>(n);
}

// The kernel copies inside the file systems where they allow it.
std::optional<std::size_t> system_copy(Handle in, std::int64_t offset, Handle out, std::size_t size)
{
    // `position` is set anew inside the lambda, so that a retry starts from `offset` again. Given
    // a position, the kernel leaves that of `in` alone; the null one makes it write at, and
    // advance, the position of `out`.
    const ssize_t n = retrying([&] {
        loff_t position = offset;
        return system_calls().copy_file_range(in, &position, out, nullptr, size, 0);
    });
    // Any refusal, such as two file systems that cannot copy between each other, becomes nullopt
    // rather than an error, which leaves the caller free to copy by reading and writing.
    if (n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
}

// Sets the length, then moves the position to the new end, so the next write goes after the gap. A
// file of 100 bytes extended to 4096 reads as zeros from 100 on, and the next write lands at 4096.
// The seek is tried only once the length is set.
bool extend(Handle handle, std::int64_t length)
{
    return retrying([&] { return system_calls().ftruncate(handle, length); }) == 0 &&
           system_calls().lseek(handle, length, SEEK_SET) == length;
}

void seek(Handle handle, std::int64_t offset, Step where)
{
    if (system_calls().lseek(handle, offset, SEEK_SET) != offset) fail(errno, Operation::transfer, where);
}

// Finds the next run of data at or after `offset`. With data in 0 to 4096 and again from 1048576
// to the end, offset 4096 gives 1048576 and the file's length, since the end counts as a hole.
// Both lseek calls move the descriptor's position, so a caller that relies on it must seek again.
std::optional<DataExtent> data_extent(Handle handle, std::int64_t offset)
{
    constexpr std::int64_t past_the_end = INT64_MAX;
    const off_t data = system_calls().lseek(handle, offset, SEEK_DATA);
    if (data < 0) {
        // ENXIO means no data follows `offset`. An empty extent beyond any file says so, while
        // nullopt means the holes could not be found out.
        if (errno == ENXIO) return DataExtent{past_the_end, past_the_end};
        return std::nullopt;
    }
    const off_t hole = system_calls().lseek(handle, data, SEEK_HOLE);
    if (hole < 0) return std::nullopt;
    return DataExtent{data, hole};
}

Handle no_handle()
{
    return -1;
}

void close_quietly(Handle handle)
{
    system_calls().close(handle);
}

std::int64_t length(Handle handle, Step where)
{
    struct stat status;
    if (system_calls().fstat(handle, &status) != 0) fail(errno, Operation::transfer, where);
    return status.st_size;
}

Status status(Handle handle, Step where)
{
    struct stat status;
    if (system_calls().fstat(handle, &status) != 0) fail(errno, Operation::transfer, where);
    return posix::status_of(status);
}

// The list as Linux hands it over: a version, then entries of a tag, the
// permissions and an id, little-endian.
std::vector<AccessEntry> access_list(Handle handle, Step where)
{
    // Room for 64 entries to begin with: 4 bytes of header and 8 for each entry, 516 in all.
    // ERANGE says the list is longer, and the buffer doubles until it fits.
    std::vector<unsigned char> bytes(sizeof(posix_acl_xattr_header) + 64 * sizeof(posix_acl_xattr_entry));
    ssize_t size = 0;
    while ((size = ::fgetxattr(handle, "system.posix_acl_access", bytes.data(), bytes.size())) < 0 && errno == ERANGE) {
        bytes.resize(bytes.size() * 2);
    }
    // No list stored, or a file system without such lists: the empty result tells the caller that
    // nothing goes beyond the mode bits.
    if (size < 0 && (errno == ENODATA || errno == ENOTSUP)) return {};
    if (size < 0) fail(errno, Operation::transfer, where);
    // Puts a number together from its highest byte down, so neither the host's byte order nor
    // alignment matters: the bytes 04 00 give 0, then 4.
    const auto little = [&](std::size_t at, std::size_t width) {
        std::uint32_t value = 0;
        for (std::size_t i = width; i-- > 0;) value = value << 8 | bytes[at + i];
        return value;
    };
    std::vector<AccessEntry> entries;
    const auto end = static_cast<std::size_t>(size);
    // Starts after the header and takes whole entries only. A list of 28 bytes has entries at 4,
    // 12 and 20; at 28 another would pass the end.
    for (std::size_t at = sizeof(posix_acl_xattr_header); at + sizeof(posix_acl_xattr_entry) <= end;
         at += sizeof(posix_acl_xattr_entry)) {
        const std::uint32_t tag = little(at, 2);
        const bool read = (little(at + 2, 2) & ACL_READ) != 0;
        const std::uint32_t id = little(at + 4, 4);
        using Kind = AccessEntry::Kind;
        // An id means something only in the entries for a named user or group; the others are
        // given 0 instead of what the field holds.
        switch (tag) {
        case ACL_USER_OBJ: entries.push_back({Kind::owner, 0, read}); break;
        case ACL_USER: entries.push_back({Kind::user, id, read}); break;
        case ACL_GROUP_OBJ: entries.push_back({Kind::owning_group, 0, read}); break;
        case ACL_GROUP: entries.push_back({Kind::group, id, read}); break;
        case ACL_MASK: entries.push_back({Kind::mask, 0, read}); break;
        case ACL_OTHER: entries.push_back({Kind::others, 0, read}); break;
        default: fail(EOPNOTSUPP, Operation::transfer, where);  // a kind of entry this program cannot judge
        }
    }
    return entries;
}

// The owner and group are kept where the process may give them (root may; a
// user may give a group it is in). A set-ID bit stays only with the owner or
// group it raises a program to, so that a user's set-user-ID file never
// becomes root's.
void copy_permissions(Handle from, Handle to, Step where)
{
    struct stat status;
    if (system_calls().fstat(from, &status) != 0) fail(errno, Operation::transfer, where);
    // Keeps the permissions, the set-ID bits and the sticky bit, and drops the file type: 0104755
    // becomes 04755.
    mode_t mode = status.st_mode & 07777;
    // A refused change of owner is no error, it only costs set-ID bits. The second call leaves the
    // owner alone (-1) and tries the group. From 06755, a user in the file's group ends with
    // 02755, one outside it with 0755.
    if (system_calls().fchown(to, status.st_uid, status.st_gid) != 0) {
        mode &= ~S_ISUID;
        if (system_calls().fchown(to, static_cast<uid_t>(-1), status.st_gid) != 0) mode &= ~S_ISGID;
    }
    // The mode has to come after the owner, because a change of owner can clear the set-ID bits.
    if (system_calls().fchmod(to, mode) != 0) fail(errno, Operation::transfer, where);
}

// Takes an exclusive lock on the open file. False means just one thing, that another holds it and
// `wait` is false; any other failure is raised.
bool lock(Handle handle, bool wait, Step where)
{
    if (retrying([&] { return system_calls().flock(handle, LOCK_EX | (wait ? 0 : LOCK_NB)); }) == 0) return true;
    if (errno == EWOULDBLOCK && !wait) return false;
    fail(errno, Operation::open, where);
}

void sync(Handle handle, Step where)
{
    if (retrying([&] { return system_calls().fsync(handle); }) != 0) fail(errno, Operation::transfer, where);
}

// EINTR is neither raised nor retried: by then the number may belong to a file another thread has
// opened, and a second close would hit that one.
void close(Handle handle, Step where)
{
    // Linux frees the descriptor whatever close says, EINTR included.
    if (system_calls().close(handle) != 0 && errno != EINTR) fail(errno, Operation::close, where);
}

// Windows has its own number for this, so shared code can ask for the error here instead of naming
// either.
unsigned long disk_full_error()
{
    return ENOSPC;
}

unsigned long offset_error()
{
    return EOVERFLOW;
}

}  // namespace backend

// The initialisers go by position and must keep the order of SystemCalls' members. openat and
// fcntl take variable arguments, so lambdas give them the fixed signatures a table entry needs.
const SystemCalls& real_system_calls()
{
    static constexpr SystemCalls calls{
        [](int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); },
        ::close,
        ::fstat,
        ::fstatat,
        ::unlinkat,
        [](int fd, int flags) { return ::fcntl(fd, F_SETFL, flags); },
        ::pread,
        ::write,
        ::copy_file_range,
        ::ftruncate,
        ::renameat,
        ::faccessat,
        ::lseek,
        ::fsync,
        ::linkat,
        ::flock,
        ::renameat2,
        ::mkdirat,
        ::fchown,
        ::fchmod,
    };
    return calls;
}

// One changeable copy for the whole process, filled from the real calls at first use. A replaced
// entry holds for every later call through it; the real table stays as it is, to restore from.
SystemCalls& system_calls()
{
    static SystemCalls calls = real_system_calls();
    return calls;
}

std::string Error::what() const
{
    return std::strerror(static_cast<int>(system_error));
}

// AT_FDCWD makes the calls resolve names against the process's current directory. It is no
// descriptor to close, hence not owned.
Directory Directory::current()
{
    return Directory(AT_FDCWD, "", false);
}

Directory Directory::create(std::string_view path, Step where)
{
    const std::string whole(path.empty() ? "." : path);
    // Each missing directory on the way is made, as mkdir -p does.
    for (std::size_t end = whole.find('/', 1);; end = whole.find('/', end + 1)) {
        // The search starts at 1 to pass over a leading slash: "/a/b" makes "/a", then "/a/b". At
        // the last part `end` is npos and substr gives the whole path.
        const std::string part = whole.substr(0, end);
        // EEXIST is accepted for a plain file too; the next mkdirat below it, or the O_DIRECTORY
        // open at the end, then refuses it.
        if (system_calls().mkdirat(AT_FDCWD, part.c_str(), 0777) != 0 && errno != EEXIST) fail(errno, Operation::open, where);
        if (end == std::string::npos) break;
    }
    // O_PATH gives a base for the other calls without needing permission to read the directory.
    const int fd = system_calls().openat(AT_FDCWD, whole.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) fail(errno, Operation::open, where);
    return Directory(fd, whole, true);
}

namespace {

// `path` without its trailing slashes, and the directory it lies in.
std::pair<std::string, std::string> parent_and_name(std::string_view path)
{
    std::string whole(path);
    while (whole.size() > 1 && whole.back() == '/') whole.pop_back();
    // The parent comes first in the pair: "out/a//" gives "out" and "a", "a" gives "." and "a",
    // "/a" gives "/" and "a".
    const std::size_t slash = whole.rfind('/');
    if (slash == std::string::npos) return {".", whole};
    return {slash == 0 ? "/" : whole.substr(0, slash), whole.substr(slash + 1)};
}

}  // namespace

// A directory that is not there yet is built under a hidden name beside its place and appears at
// `path` only through put_in_place. One already there, or the current one, is used directly, with
// `hidden_` left empty to say there is nothing to move.
OutputDirectory OutputDirectory::create(std::string_view path, Step where)
{
    if (path.empty()) return OutputDirectory(Directory::current(), "", "");
    const std::string whole(path);
    struct stat status {};
    // The link itself is looked at, so a dangling link counts as something there. Errors other
    // than ENOENT also go to Directory::create, which raises them if they persist.
    if (system_calls().fstatat(AT_FDCWD, whole.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        return OutputDirectory(Directory::create(whole, where), whole, "");
    }
    const auto [parent, name] = parent_and_name(whole);
    // Made first, since the hidden directory lies in it. Being siblings, both names are normally
    // on one file system, as a rename needs.
    const Directory above = Directory::create(parent, where);
    // A name of its own beside it, as mkdtemp makes one.
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        // For "out/photos" the name is like ".photos.part-1a2b3c4d": eight hex digits, which with
        // the closing null fit the buffer of 16.
        const std::string hidden = "." + name + ".part-" + suffix;
        if (system_calls().mkdirat(above.handle(), hidden.c_str(), 0777) == 0) {
            // put_in_place renames relative to the current directory, so the parent has to be part
            // of this path. "." is left out, and "/" gets no second slash.
            const std::string hidden_path = parent == "." ? hidden : (parent == "/" ? "/" : parent + "/") + hidden;
            return OutputDirectory(Directory::open(hidden_path, where), whole, hidden_path);
        }
        // A name near the longest there is has no room for the hidden one's
        // additions: that DIR is made at once.
        if (errno == ENAMETOOLONG) return OutputDirectory(Directory::create(whole, where), whole, "");
        // Only a name already taken is worth another random one. Attempts run from 0 to 100, so
        // the 101st clash is raised.
        if (errno != EEXIST || attempt == 100) fail(errno, Operation::open, where);
    }
}

void OutputDirectory::put_in_place(Step where)
{
    // Nothing to move, either because the directory was used directly or because an earlier call
    // has moved it.
    if (hidden_.empty()) return;
    if (system_calls().renameat2(AT_FDCWD, hidden_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system without it: a plain rename still never replaces a
        // directory that holds anything, nor puts a directory over a file.
        if (errno != EINVAL ||
            system_calls().renameat(AT_FDCWD, hidden_.c_str(), AT_FDCWD, path_.c_str()) != 0) {
            // errno comes from the call that failed last: renameat2 when it refused for a reason
            // other than EINVAL, otherwise the plain rename.
            fail(errno, Operation::close, where);
        }
    }
    // The open descriptor follows the directory to its new name, so `directory_` still works. With
    // `hidden_` empty, create_plainly declines from here on.
    hidden_.clear();
}

std::optional<File> OutputDirectory::create_plainly(std::string_view name, Step where) const
{
    // A file may be made straight under its final name only while the directory itself is hidden.
    // Elsewhere nullopt sends the caller another way.
    if (hidden_.empty()) return std::nullopt;
    const std::string target(name);
    // O_EXCL makes an existing entry fail with EEXIST, links included, so nothing already made is
    // opened or cut short. That case too ends in nullopt.
    const int fd = system_calls().openat(directory_.handle(), target.c_str(),
                                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return File(fd, {});
    if (errno == EEXIST) return std::nullopt;
    fail(errno, Operation::open, where);
}

// Flag 0 removes files, not directories. The result is ignored, so a name that is already gone
// does no harm.
void OutputDirectory::remove_plainly_made(std::string_view name) const
{
    system_calls().unlinkat(directory_.handle(), std::string(name).c_str(), 0);
}

// Unlike create, this makes nothing: a missing path or one that is no directory is an error. An
// empty path opens ".".
Directory Directory::open(std::string_view path, Step where)
{
    const std::string whole(path.empty() ? "." : path);
    const int fd = system_calls().openat(AT_FDCWD, whole.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) fail(errno, Operation::open, where);
    return Directory(fd, whole, true);
}

// Makes the directory's entries durable, such as new and renamed names. Opening "." from the
// handle reaches the same directory even if it was renamed since.
void Directory::sync(Step where) const
{
    // A descriptor for a path alone cannot be synced: the directory is opened
    // for reading to sync it.
    Descriptor fd(system_calls().openat(handle_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (fd.get() < 0) fail(errno, Operation::open, where);
    if (retrying([&] { return system_calls().fsync(fd.get()); }) != 0) fail(errno, Operation::transfer, where);
}

// The source is left as an unowned current directory, so that only one of the two closes the
// descriptor.
Directory::Directory(Directory&& other) noexcept
    : handle_(std::exchange(other.handle_, AT_FDCWD)), path_(std::move(other.path_)),
      owned_(std::exchange(other.owned_, false))
{
}

// After the swap the old descriptor belongs to `other` and is closed when that is destroyed.
Directory& Directory::operator=(Directory&& other) noexcept
{
    std::swap(handle_, other.handle_);
    std::swap(path_, other.path_);
    std::swap(owned_, other.owned_);
    return *this;
}

Directory::~Directory()
{
    if (owned_) system_calls().close(handle_);
}

File open_existing(const Directory& here, std::string_view path, Step where)
{
    // Opened without blocking, so that a FIFO without a writer cannot hang
    // the open; reads block again once it is known what was opened.
    Descriptor file(system_calls().openat(here.handle(), std::string(path).c_str(),
                                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (file.get() < 0) fail(errno, Operation::open, where);
    struct stat status;
    if (system_calls().fstat(file.get(), &status) != 0) fail(errno, Operation::open, where);
    // Linux lets a directory be opened for reading, so it has to be refused here. The Descriptor
    // closes the file on each failure until release hands it to the File.
    if (S_ISDIR(status.st_mode)) fail(EISDIR, Operation::open, where);
    posix::make_blocking(file.get(), status, where);
    return File(file.release(), identity_of(status));
}

// No fstat follows, so neither the kind is checked nor an identity recorded; the caller must have
// settled the kind beforehand, as look_at allows.
File open_looked_at(const Directory& here, std::string_view path, Step where)
{
    // Without blocking, so that a FIFO put at the name meanwhile cannot hold
    // the open; a regular file reads the same either way.
    const int fd = system_calls().openat(here.handle(), std::string(path).c_str(),
                                         O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) fail(errno, Operation::open, where);
    return File(fd, {});
}

// O_NOFOLLOW refuses a link as the last part of the path, which open_existing would follow.
// Anything but a regular file is refused with EINVAL.
File open_for_update(const Directory& here, std::string_view path, Step where)
{
    Descriptor file(system_calls().openat(here.handle(), std::string(path).c_str(),
                                          O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (file.get() < 0) fail(errno, Operation::open, where);
    struct stat status;
    if (system_calls().fstat(file.get(), &status) != 0) fail(errno, Operation::open, where);
    if (!S_ISREG(status.st_mode)) fail(EINVAL, Operation::open, where);
    posix::make_blocking(file.get(), status, where);
    return File(file.release(), identity_of(status));
}

// The lock belongs to an open file, so opening comes first. The identity is read before any wait,
// so it is that of the file opened even if another has since taken the name. Nullopt means the
// lock is held elsewhere and `wait` is false.
std::optional<File> open_for_writing(const Directory& here, std::string_view path, bool for_update, bool wait,
                                     Step opening, Step locking)
{
    File file = for_update ? open_for_update(here, path, opening) : open_existing(here, path, opening);
    if (!file.lock(wait, locking)) return std::nullopt;
    return file;
}

// Opened with blocking, so a FIFO waits here for its writer. A signal can break off that wait,
// which is why the open itself is retried.
File open_stream(const Directory& here, std::string_view path, Step where)
{
    Descriptor file(retrying([&] {
        return system_calls().openat(here.handle(), std::string(path).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
    }));
    if (file.get() < 0) fail(errno, Operation::open, where);
    struct stat status;
    if (system_calls().fstat(file.get(), &status) != 0) fail(errno, Operation::open, where);
    if (S_ISDIR(status.st_mode)) fail(EISDIR, Operation::open, where);
    return File(file.release(), identity_of(status));
}

// Links are followed, so the answer describes the target, and a dangling link is an error.
Found look_at(const Directory& here, std::string_view path, Step where)
{
    struct stat status;
    if (system_calls().fstatat(here.handle(), std::string(path).c_str(), &status, 0) != 0) fail(errno, Operation::open, where);
    const auto kind = S_ISDIR(status.st_mode)    ? Found::Kind::directory
                      : S_ISFIFO(status.st_mode) ? Found::Kind::fifo
                      : S_ISBLK(status.st_mode)  ? Found::Kind::block_device
                      : S_ISCHR(status.st_mode)  ? Found::Kind::character_device
                      : S_ISSOCK(status.st_mode) ? Found::Kind::socket
                                                 : Found::Kind::regular;
    return {identity_of(status), status.st_size, S_ISDIR(status.st_mode), S_ISREG(status.st_mode), kind};
}

// Without `follow_link` a link is described itself, not what it points to.
Status status_at(const Directory& here, std::string_view path, bool follow_link, Step where)
{
    struct stat status;
    if (system_calls().fstatat(here.handle(), std::string(path).c_str(), &status, follow_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        fail(errno, Operation::open, where);
    }
    return posix::status_of(status);
}

bool holds_entries(const Directory& here, std::string_view path, Step where)
{
    // The listing calls the system directly, so entries replaced in system_calls() have no effect
    // on it.
    const int fd = ::openat(here.handle(), std::string(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(errno, Operation::open, where);
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        // fdopendir takes over the descriptor only when it succeeds; here it must still be closed,
        // and errno is saved before close can change it.
        const int error = errno;
        ::close(fd);
        fail(error, Operation::open, where);
    }
    bool found = false;
    // readdir returns null both at the end and on failure. Only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            found = true;
            break;
        }
    }
    const int error = errno;
    ::closedir(listing);
    // Once an entry is found the answer is settled; an error matters only when the listing broke
    // off without one.
    if (!found && error != 0) fail(error, Operation::transfer, where);
    return found;
}

// Identifies the entry itself, not a link's target. Only ENOENT counts as absent; other failures
// are raised, so that they are not taken for a free name.
std::optional<Identity> identity_at(const Directory& here, std::string_view name, Step where)
{
    struct stat status;
    if (system_calls().fstatat(here.handle(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return identity_of(status);
    }
    if (errno == ENOENT) return std::nullopt;
    fail(errno, Operation::open, where);
}

}  // namespace fileio
