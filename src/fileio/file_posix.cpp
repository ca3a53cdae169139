// File access on a POSIX system.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "fileio/backend.hpp"
#include "fileio/errors.hpp"
#include "fileio/fileio.hpp"
#include "fileio/names.hpp"
#include "fileio/system_posix.hpp"

namespace fileio {
namespace {

using report::ErrorNumber;
using report::Failure;

SystemCalls& os()
{
    return system_calls();
}

[[noreturn]] void fail(ErrorNumber number, Statement where)
{
    throw Failure{number, where};
}

[[noreturn]] void fail_with(int os_error, Operation operation, Statement where)
{
    fail(error_number(os_error, operation), where);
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
        if (fd_ >= 0) os().close(fd_);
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

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ascii_upper_case(a) == ascii_upper_case(b);
}

// The entry of `dir` that matches `part` but for ASCII case; of several, the
// first in byte order, so that the choice never depends on the directory's
// order.
std::optional<std::string> case_insensitive_match(int dir, const std::string& part)
{
    const int fd = os().openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    DIR* const stream = fdopendir(fd);
    if (stream == nullptr) {
        os().close(fd);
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
    Descriptor fd(os().openat(dir, part.c_str(), flags, 0));
    if (fd.get() >= 0 || errno != ENOENT) return fd;
    if (const std::string upper = ascii_upper_case(part); upper != part) {
        fd = Descriptor(os().openat(dir, upper.c_str(), flags, 0));
        if (fd.get() >= 0 || errno != ENOENT) return fd;
    }
    if (const auto match = case_insensitive_match(dir, part)) {
        fd = Descriptor(os().openat(dir, match->c_str(), flags, 0));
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

// Bytes that Linux would take in a name but that DOS refused and that make
// names hazardous to handle here: the control bytes.
bool is_control_byte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
}

// The name as given to the file system: blanks at its end are no part of a
// DOS file name.
std::string file_system_name(std::string_view name, Statement where)
{
    if (std::any_of(name.begin(), name.end(), is_control_byte)) fail(ErrorNumber::bad_file_name, where);
    const std::size_t end = name.find_last_not_of(' ');
    if (end == std::string_view::npos) fail(ErrorNumber::bad_file_name, where);
    return std::string(name.substr(0, end + 1));
}

// Files are opened non-blocking, so that a FIFO or a device cannot hold the
// run at its open. A regular file then drops the flag: the kernel's copy goes
// a slower way for a non-blocking file.
void make_blocking(int fd, const struct stat& status, Statement where)
{
    if (S_ISREG(status.st_mode) && os().set_status_flags(fd, 0) != 0) fail_with(errno, Operation::open, where);
}

}  // namespace

namespace backend {

std::size_t read_at(Handle handle, std::byte* buffer, std::size_t size, std::int64_t offset, Statement where)
{
    for (;;) {
        const ssize_t n = os().pread(handle, buffer, size, offset);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) fail_with(errno, Operation::transfer, where);
    }
}

std::optional<std::size_t> try_read_at(Handle handle, std::byte* buffer, std::size_t size, std::int64_t offset)
{
    for (;;) {
        const ssize_t n = os().pread(handle, buffer, size, offset);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::nullopt;
    }
}

std::size_t write(Handle handle, const std::byte* data, std::size_t size, Statement where)
{
    for (;;) {
        const ssize_t n = os().write(handle, data, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) fail_with(errno, Operation::transfer, where);
    }
}

// The kernel copies inside the file systems where they allow it.
std::optional<std::size_t> system_copy(Handle in, std::int64_t offset, Handle out, std::size_t size)
{
    for (;;) {
        loff_t position = offset;
        const ssize_t n = os().copy_file_range(in, &position, out, nullptr, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::nullopt;
    }
}

bool extend(Handle handle, std::int64_t length)
{
    for (;;) {
        if (os().ftruncate(handle, length) == 0) return true;
        if (errno != EINTR) return false;
    }
}

Handle no_handle()
{
    return -1;
}

void close_quietly(Handle handle)
{
    os().close(handle);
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
    };
    return calls;
}

SystemCalls& system_calls()
{
    static SystemCalls calls = real_system_calls();
    return calls;
}

Directory Directory::current()
{
    return Directory(AT_FDCWD);
}

std::int64_t File::length(Statement where) const
{
    struct stat status;
    if (os().fstat(handle_, &status) != 0) fail_with(errno, Operation::transfer, where);
    return status.st_size;
}

void File::close(Statement where)
{
    // Linux frees the descriptor whatever close says, EINTR included.
    if (os().close(std::exchange(handle_, -1)) != 0 && errno != EINTR) {
        fail_with(errno, Operation::close, where);
    }
}

std::optional<File> open_for_reading(const Directory& here, std::string_view name, Statement where)
{
    check_name(name, where);
    if (names_drive(name)) fail(ErrorNumber::device_unavailable, where);
    std::vector<std::string> parts = path_parts(name);
    const std::string last = std::move(parts.back());
    parts.pop_back();

    Descriptor directory;
    int dir = here.handle();
    if (is_separator(name[0])) {
        directory = Descriptor(os().openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
        if (directory.get() < 0) fail_with(errno, Operation::open, where);
        dir = directory.get();
    }
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        Descriptor next = open_by_any_case(dir, part, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next.get() < 0) fail_with(errno, Operation::open, where);
        directory = std::move(next);
        dir = directory.get();
    }
    // A name that ends in a separator names the directory itself.
    if (last.empty()) fail(ErrorNumber::path_file_access_error, where);

    Descriptor file = open_by_any_case(dir, last, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        fail_with(errno, Operation::open, where);
    }
    struct stat status;
    if (os().fstat(file.get(), &status) != 0) fail_with(errno, Operation::open, where);
    if (S_ISDIR(status.st_mode)) fail(ErrorNumber::path_file_access_error, where);
    make_blocking(file.get(), status, where);
    return File(file.release(), identity_of(status));
}

File open_for_writing(const Directory& here, std::string_view name, const File& keep, Statement where)
{
    check_name(name, where);
    const std::string path = file_system_name(name, where);
    const int dir = here.handle();
    // Each pass either finishes or finds that the name changed under it (made,
    // removed or replaced by another process); a few passes settle any race
    // that is not an attack, and an attack gets a refusal.
    for (int pass = 0; pass < 8; ++pass) {
        Descriptor fd(os().openat(dir, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() >= 0) return File(fd.release(), {});
        if (errno != EEXIST) fail_with(errno, Operation::open, where);

        struct stat status;
        if (os().fstatat(dir, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            fail_with(errno, Operation::open, where);
        }
        // A link is replaced, never written through.
        if (S_ISLNK(status.st_mode)) {
            if (os().unlinkat(dir, path.c_str(), 0) != 0 && errno != ENOENT) fail_with(errno, Operation::open, where);
            continue;
        }
        // Directories, FIFOs, sockets and devices are left as they are, unopened.
        if (!S_ISREG(status.st_mode)) fail(ErrorNumber::path_file_access_error, where);
        if (identity_of(status) == keep.identity_) fail(ErrorNumber::permission_denied, where);

        // Emptied only once it is known to be another regular file.
        fd = Descriptor(os().openat(dir, path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
        if (fd.get() < 0) {
            if (errno == ENOENT || errno == ELOOP) continue;
            fail_with(errno, Operation::open, where);
        }
        if (os().fstat(fd.get(), &status) != 0) fail_with(errno, Operation::open, where);
        if (!S_ISREG(status.st_mode)) fail(ErrorNumber::path_file_access_error, where);
        if (identity_of(status) == keep.identity_) fail(ErrorNumber::permission_denied, where);
        make_blocking(fd.get(), status, where);
        if (status.st_size != 0 && os().ftruncate(fd.get(), 0) != 0) fail_with(errno, Operation::open, where);
        return File(fd.release(), identity_of(status));
    }
    fail(ErrorNumber::path_file_access_error, where);
}

}  // namespace fileio
