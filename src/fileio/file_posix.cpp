// File access on a POSIX system.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fileio/backend.hpp"
#include "fileio/fileio.hpp"
#include "fileio/system_posix.hpp"

namespace fileio {
namespace {

[[noreturn]] void fail(int os_error, Operation operation, Step where)
{
    throw Error{where, operation, static_cast<unsigned long>(os_error)};
}

// Calls `call` again for as long as a signal interrupts it.
template <class Call>
auto retrying(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

// A descriptor of our own, closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor()
    {
        if (fd_ >= 0) system_calls().close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

Identity identity_of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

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

// Names reach this file system as typed, upper-cased as they would on the
// tool's own platform, or as any entry that matches but for case: the names
// of a game's data were never meant to tell case apart.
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

// "C:" names a drive on the tool's own platform; no drive is known here.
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

// Files are opened non-blocking, so that a FIFO or a device cannot hold the
// run at its open. A regular file then drops the flag: the kernel's copy goes
// a slower way for a non-blocking file.
void make_blocking(int fd, const struct stat& status, Step where)
{
    if (S_ISREG(status.st_mode) && system_calls().set_status_flags(fd, 0) != 0) fail(errno, Operation::open, where);
}

}  // namespace

namespace backend {

std::size_t read_at(Handle handle, std::byte* buffer, std::size_t size, std::int64_t offset, Step where)
{
    const ssize_t n = retrying([&] { return system_calls().pread(handle, buffer, size, offset); });
    if (n < 0) fail(errno, Operation::transfer, where);
    return static_cast<std::size_t>(n);
}

std::optional<std::size_t> try_read_at(Handle handle, std::byte* buffer, std::size_t size, std::int64_t offset)
{
    const ssize_t n = retrying([&] { return system_calls().pread(handle, buffer, size, offset); });
    if (n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
}

std::size_t write(Handle handle, const std::byte* data, std::size_t size, Step where)
{
    const ssize_t n = retrying([&] { return system_calls().write(handle, data, size); });
    if (n < 0) fail(errno, Operation::transfer, where);
    return static_cast<std::size_t>(n);
}

// The kernel copies inside the file systems where they allow it.
std::optional<std::size_t> system_copy(Handle in, std::int64_t offset, Handle out, std::size_t size)
{
    const ssize_t n = retrying([&] {
        loff_t position = offset;
        return system_calls().copy_file_range(in, &position, out, nullptr, size, 0);
    });
    if (n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
}

bool extend(Handle handle, std::int64_t length)
{
    return retrying([&] { return system_calls().ftruncate(handle, length); }) == 0 &&
           system_calls().lseek(handle, length, SEEK_SET) == length;
}

std::optional<DataExtent> data_extent(Handle handle, std::int64_t offset)
{
    constexpr std::int64_t past_the_end = INT64_MAX;
    const off_t data = system_calls().lseek(handle, offset, SEEK_DATA);
    if (data < 0) {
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
    return {status.st_size, static_cast<std::uint32_t>(status.st_mode & 07777), status.st_uid, status.st_gid,
            status.st_atim, status.st_mtim, status.st_ctim};
}

void copy_permissions(Handle from, Handle to, Step where)
{
    struct stat status;
    if (system_calls().fstat(from, &status) != 0) fail(errno, Operation::transfer, where);
    if (::fchmod(to, status.st_mode & 07777) != 0) fail(errno, Operation::transfer, where);
}

void sync(Handle handle, Step where)
{
    if (retrying([&] { return system_calls().fsync(handle); }) != 0) fail(errno, Operation::transfer, where);
}

void close(Handle handle, Step where)
{
    // Linux frees the descriptor whatever close says, EINTR included.
    if (system_calls().close(handle) != 0 && errno != EINTR) fail(errno, Operation::close, where);
}

unsigned long disk_full_error()
{
    return ENOSPC;
}

unsigned long offset_error()
{
    return EOVERFLOW;
}

}  // namespace backend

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
    };
    return calls;
}

SystemCalls& system_calls()
{
    static SystemCalls calls = real_system_calls();
    return calls;
}

std::string Error::what() const
{
    return std::strerror(static_cast<int>(system_error));
}

Directory Directory::current()
{
    return Directory(AT_FDCWD, "", false);
}

Directory Directory::create(std::string_view path, Step where)
{
    const std::string whole(path.empty() ? "." : path);
    // Each missing directory on the way is made, as mkdir -p does.
    for (std::size_t end = whole.find('/', 1);; end = whole.find('/', end + 1)) {
        const std::string part = whole.substr(0, end);
        if (mkdirat(AT_FDCWD, part.c_str(), 0777) != 0 && errno != EEXIST) fail(errno, Operation::open, where);
        if (end == std::string::npos) break;
    }
    const int fd = system_calls().openat(AT_FDCWD, whole.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) fail(errno, Operation::open, where);
    return Directory(fd, whole, true);
}

Directory Directory::open(std::string_view path, Step where)
{
    const std::string whole(path.empty() ? "." : path);
    const int fd = system_calls().openat(AT_FDCWD, whole.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) fail(errno, Operation::open, where);
    return Directory(fd, whole, true);
}

void Directory::sync(Step where) const
{
    // A descriptor for a path alone cannot be synced: the directory is opened
    // for reading to sync it.
    Descriptor fd(system_calls().openat(handle_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (fd.get() < 0) fail(errno, Operation::open, where);
    if (retrying([&] { return system_calls().fsync(fd.get()); }) != 0) fail(errno, Operation::transfer, where);
}

Directory::Directory(Directory&& other) noexcept
    : handle_(std::exchange(other.handle_, AT_FDCWD)), path_(std::move(other.path_)),
      owned_(std::exchange(other.owned_, false))
{
}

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
    make_blocking(file.get(), status, where);
    return File(file.release(), identity_of(status));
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
    if (S_ISDIR(status.st_mode)) fail(EISDIR, Operation::open, where);
    make_blocking(file.get(), status, where);
    return File(file.release(), identity_of(status));
}

Found look_at(const Directory& here, std::string_view path, Step where)
{
    struct stat status;
    if (system_calls().fstatat(here.handle(), std::string(path).c_str(), &status, 0) != 0) fail(errno, Operation::open, where);
    return {identity_of(status), status.st_size, S_ISDIR(status.st_mode)};
}

std::optional<Identity> identity_at(const Directory& here, std::string_view name, Step where)
{
    struct stat status;
    if (system_calls().fstatat(here.handle(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return identity_of(status);
    }
    if (errno == ENOENT) return std::nullopt;
    fail(errno, Operation::open, where);
}

namespace {

// Refuses what may not be replaced by a file: a directory, FIFO, socket or
// device, and the file to keep.
void check_replaceable(const struct stat& status, std::optional<Identity> keep, Step where)
{
    if (S_ISDIR(status.st_mode)) fail(EISDIR, Operation::open, where);
    if (!S_ISREG(status.st_mode)) fail(EEXIST, Operation::open, where);
    if (keep && identity_of(status) == *keep) fail(EBUSY, Operation::open, where);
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
            check_replaceable(status, keep, where);
            if (!check_writable(dir, path, status, where)) continue;
        }
        if (system_calls().unlinkat(dir, path.c_str(), 0) != 0 && errno != ENOENT) fail(errno, Operation::open, where);
    }
    fail(EEXIST, Operation::open, where);
}

namespace {

// The NewFiles not yet committed, where a signal handler can find them: only
// what a handler may safely touch, a descriptor and a name in fixed storage.
struct Unfinished {
    std::atomic<bool> held{false};
    int dir = -1;
    char name[32] = {};
};
Unfinished unfinished[8];

void remember_unfinished(int dir, const std::string& name)
{
    for (Unfinished& slot : unfinished) {
        if (slot.held.load() || name.size() >= sizeof slot.name) continue;
        slot.dir = dir;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.held.store(true);
        return;
    }
}

void forget_unfinished(int dir, const std::string& name)
{
    for (Unfinished& slot : unfinished) {
        if (slot.held.load() && slot.dir == dir && name == slot.name) slot.held.store(false);
    }
}

extern "C" void remove_unfinished_and_end(int signal_number)
{
    const int saved = errno;
    for (Unfinished& slot : unfinished) {
        if (slot.held.load()) ::unlinkat(slot.dir, slot.name, 0);
    }
    // Ended by the signal itself, so that the parent sees which one.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    errno = saved;
}

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The interrupts held back while a NewFile is made and remembered, so that
// none can come between the two.
class InterruptsHeld {
public:
    InterruptsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int s : interrupts) sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t before_;
};

}  // namespace

void remove_new_files_when_interrupted()
{
    for (const int s : interrupts) {
        struct sigaction before;
        if (sigaction(s, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_unfinished_and_end;
        sigemptyset(&action.sa_mask);
        for (const int other : interrupts) sigaddset(&action.sa_mask, other);
        sigaction(s, &action, nullptr);
    }
}

namespace {

// A file of `dir` without a name, where the file system makes one, and where
// /proc lets it be given a name later; -1 otherwise.
int open_unnamed(int dir)
{
    static const bool nameable = access("/proc/self/fd", X_OK) == 0;
    if (!nameable) return -1;
    return system_calls().openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
}

}  // namespace

NewFile NewFile::create(const Directory& here, Step where)
{
    if (const int fd = open_unnamed(here.handle()); fd >= 0) {
        struct stat status;
        if (system_calls().fstat(fd, &status) != 0) {
            const int error = errno;
            system_calls().close(fd);
            fail(error, Operation::open, where);
        }
        return NewFile(here, "", File(fd, identity_of(status)), fd);
    }
    const InterruptsHeld held;
    for (;;) {
        std::string name = backend::temporary_name();
        const int fd = system_calls().openat(here.handle(), name.c_str(),
                                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat status;
            if (system_calls().fstat(fd, &status) != 0) {
                const int error = errno;
                system_calls().close(fd);
                system_calls().unlinkat(here.handle(), name.c_str(), 0);
                fail(error, Operation::open, where);
            }
            remember_unfinished(here.handle(), name);
            return NewFile(here, std::move(name), File(fd, identity_of(status)));
        }
        if (errno != EEXIST) fail(errno, Operation::open, where);
    }
}

bool NewFile::link_unnamed(const std::string& name)
{
    const std::string path = "/proc/self/fd/" + std::to_string(unnamed_);
    return system_calls().linkat(AT_FDCWD, path.c_str(), here_->handle(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

NewFile::~NewFile()
{
    // A file without a name goes with its descriptor.
    if (pending_ && here_ != nullptr && !temporary_name_.empty()) {
        system_calls().unlinkat(here_->handle(), temporary_name_.c_str(), 0);
        forget_unfinished(here_->handle(), temporary_name_);
    }
}

void NewFile::commit(std::string_view name, Step where)
{
    const std::string target(name);
    if (temporary_name_.empty()) {
        // Where nothing stands at the name, the file simply gets it.
        if (link_unnamed(target)) {
            pending_ = false;
            try {
                file_.close(where);
            } catch (const Error&) {
                system_calls().unlinkat(here_->handle(), target.c_str(), 0);
                throw;
            }
            return;
        }
        if (errno != EEXIST) fail(errno, Operation::close, where);
        // Something stands there: the file takes a temporary name, and is
        // renamed over it as a named one is.
        const InterruptsHeld held;
        for (std::string temporary = backend::temporary_name();; temporary = backend::temporary_name()) {
            if (link_unnamed(temporary)) {
                temporary_name_ = temporary;
                remember_unfinished(here_->handle(), temporary_name_);
                break;
            }
            if (errno != EEXIST) fail(errno, Operation::close, where);
        }
    }
    struct stat status;
    if (system_calls().fstatat(here_->handle(), target.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(status.st_mode)) {
        check_replaceable(status, std::nullopt, where);
    }
    file_.close(where);
    if (system_calls().renameat(here_->handle(), temporary_name_.c_str(), here_->handle(), target.c_str()) != 0) {
        fail(errno, Operation::close, where);
    }
    pending_ = false;
    forget_unfinished(here_->handle(), temporary_name_);
}

}  // namespace fileio
