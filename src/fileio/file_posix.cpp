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

#include "fileio/errors_posix.hpp"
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

void write_all(int fd, const std::byte* data, std::size_t size, std::int64_t& offset, Statement where)
{
    while (size > 0) {
        const ssize_t n = os().write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_with(errno, Operation::transfer, where);
        }
        // Nothing written and no error: the disk is full.
        if (n == 0) fail(ErrorNumber::disk_full, where);
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
}

// A hole holds the zeros without taking disk blocks. Where the file system or
// the process's file-size limit refuses it, the zeros are written, so that the
// file ends where a byte-by-byte copy would have stopped.
void append_zeros(int fd, std::int64_t count, std::int64_t& offset, Statement where)
{
    if (count <= 0) return;
    if (os().ftruncate(fd, offset + count) == 0) {
        offset += count;
        return;
    }
    static constexpr std::array<std::byte, 64 * 1024> zeros{};
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, zeros.size()));
        write_all(fd, zeros.data(), n, offset, where);
        count -= static_cast<std::int64_t>(n);
    }
}

// Copies up to `count` bytes from `in` at `position` to the end of `out` and
// returns how many the input held before its end.
std::int64_t copy_present_bytes(int in, std::int64_t position, std::int64_t count, int out,
                                std::int64_t& out_offset, Statement reading, Statement writing)
{
    const std::int64_t start = position;
    // The kernel copies inside the file systems where they allow it. Once it
    // refuses, or fails, or finds the end, plain reads and writes take over:
    // they tell a failing read from a failing write, and an end from a refusal.
    bool kernel_copy = true;
    while (count > 0 && kernel_copy) {
        loff_t in_position = position;
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 30));
        const ssize_t n = os().copy_file_range(in, &in_position, out, nullptr, chunk, 0);
        if (n > 0) {
            position += n;
            count -= n;
            out_offset += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            kernel_copy = false;
        }
    }
    static std::array<std::byte, 128 * 1024> buffer;
    // After a block fails to read, its bytes are read one by one, so that the
    // bytes before the failing one are written, as a byte-by-byte copy would.
    std::int64_t one_by_one_until = position;
    while (count > 0) {
        const std::int64_t block = position < one_by_one_until ? 1 : std::int64_t{buffer.size()};
        const auto chunk = static_cast<std::size_t>(std::min(count, block));
        const ssize_t n = os().pread(in, buffer.data(), chunk, position);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (chunk == 1) fail_with(errno, Operation::transfer, reading);
            one_by_one_until = position + static_cast<std::int64_t>(chunk);
            continue;
        }
        if (n == 0) break;
        write_all(out, buffer.data(), static_cast<std::size_t>(n), out_offset, writing);
        position += n;
        count -= n;
    }
    return position - start;
}

}  // namespace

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

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      identity_(other.identity_),
      offset_(other.offset_),
      header_and_directory_(std::move(other.header_and_directory_)),
      small_members_(std::move(other.small_members_))
{
}

File& File::operator=(File&& other) noexcept
{
    std::swap(handle_, other.handle_);
    std::swap(identity_, other.identity_);
    std::swap(offset_, other.offset_);
    std::swap(header_and_directory_, other.header_and_directory_);
    std::swap(small_members_, other.small_members_);
    return *this;
}

File::~File()
{
    if (handle_ >= 0) os().close(handle_);
}

std::int64_t File::length(Statement where) const
{
    struct stat status;
    if (os().fstat(handle_, &status) != 0) fail_with(errno, Operation::transfer, where);
    return status.st_size;
}

void File::read(std::span<std::byte> value, std::int32_t offset, Statement where)
{
    if (offset < 0 || offset > max_offset) fail(ErrorNumber::bad_record_number, where);
    offset_ = offset;
    read_next(value, where);
}

void File::read_next(std::span<std::byte> value, Statement where)
{
    const auto held = header_and_directory_.bytes_at(handle_, offset_, value.size());
    if (!held) {
        read_from_system(value, where);
        return;
    }
    std::copy(held->begin(), held->end(), value.begin());
    std::fill(value.begin() + static_cast<std::ptrdiff_t>(held->size()), value.end(), std::byte{0});
    offset_ += static_cast<std::int64_t>(held->size());
}

std::optional<std::span<const std::byte>> File::Window::bytes_at(Handle handle, std::int64_t offset,
                                                                 std::size_t size)
{
    if (size > capacity) return std::nullopt;
    if (auto bytes = held(offset, size)) return bytes;
    if (!load(handle, offset)) return std::nullopt;
    return held(offset, size);
}

std::optional<std::span<const std::byte>> File::Window::held(std::int64_t offset, std::size_t size) const
{
    const std::int64_t end = start_ + static_cast<std::int64_t>(size_);
    if (!bytes_ || offset < start_ || offset > end) return std::nullopt;
    const auto available = static_cast<std::size_t>(end - offset);
    if (available < size && !reaches_end_) return std::nullopt;
    return std::span<const std::byte>(bytes_.get() + (offset - start_), std::min(size, available));
}

bool File::Window::load(Handle handle, std::int64_t offset)
{
    if (!bytes_) bytes_ = std::make_unique<std::byte[]>(capacity);
    start_ = offset;
    size_ = 0;
    reaches_end_ = false;
    while (size_ < capacity) {
        const ssize_t n = os().pread(handle, bytes_.get() + size_, capacity - size_,
                                     offset + static_cast<std::int64_t>(size_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            size_ = 0;
            return false;
        }
        if (n == 0) break;
        size_ += static_cast<std::size_t>(n);
    }
    reaches_end_ = size_ < capacity;
    return true;
}

void File::read_from_system(std::span<std::byte> value, Statement where)
{
    std::size_t found = 0;
    while (found < value.size()) {
        const ssize_t n = os().pread(handle_, value.data() + found, value.size() - found,
                                     offset_ + static_cast<std::int64_t>(found));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_with(errno, Operation::transfer, where);
        }
        if (n == 0) break;
        found += static_cast<std::size_t>(n);
    }
    std::fill(value.begin() + static_cast<std::ptrdiff_t>(found), value.end(), std::byte{0});
    offset_ += static_cast<std::int64_t>(found);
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

void copy(File& from, std::int32_t offset, std::int32_t count, File& to, Statement reading, Statement writing)
{
    if (count <= 0) return;
    const std::int64_t in_bound =
        offset < 0 ? 0 : std::min<std::int64_t>(count, std::int64_t{max_offset} + 1 - offset);
    // A small member is written from a window, in one write; a large one is
    // copied by the kernel, or through the buffer.
    std::int64_t present = 0;
    if (const auto held = from.small_members_.bytes_at(from.handle_, offset, static_cast<std::size_t>(in_bound))) {
        write_all(to.handle_, held->data(), held->size(), to.offset_, writing);
        present = static_cast<std::int64_t>(held->size());
    } else {
        present = copy_present_bytes(from.handle_, offset, in_bound, to.handle_, to.offset_, reading, writing);
    }
    append_zeros(to.handle_, in_bound - present, to.offset_, writing);
    if (in_bound < count) fail(ErrorNumber::bad_record_number, reading);
}

}  // namespace fileio
