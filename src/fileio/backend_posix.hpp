#pragma once
// What the POSIX backend's files share: raising a refusal, retrying an
// interrupted call, descriptors of our own, and the checks on what stands at
// a name.

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "fileio/fileio.hpp"
#include "fileio/system_posix.hpp"

namespace fileio::posix {

[[noreturn]] inline void fail(int os_error, Operation operation, Step where)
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

inline Status status_of(const struct stat& status)
{
    return {status.st_size, static_cast<std::uint32_t>(status.st_mode & 07777), status.st_uid, status.st_gid,
            status.st_atim, status.st_mtim, status.st_ctim, S_ISDIR(status.st_mode), S_ISLNK(status.st_mode)};
}

inline Identity identity_of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Files are opened non-blocking, so that a FIFO or a device cannot hold the
// run at its open. A regular file then drops the flag: the kernel's copy goes
// a slower way for a non-blocking file.
void make_blocking(int fd, const struct stat& status, Step where);

// Refuses what may not be replaced by a file: a directory, FIFO, socket or
// device, and the file to keep.
void check_replaceable(const struct stat& status, std::optional<Identity> keep, Step where);

}  // namespace fileio::posix
