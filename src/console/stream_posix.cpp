// Standard output and standard error on a POSIX system.

#include <unistd.h>

#include <cerrno>

#include "console/stream.hpp"
#include "fileio/fileio.hpp"

namespace console {
namespace {

void write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fileio::Error{fileio::Step{}, fileio::Operation::transfer, static_cast<unsigned long>(errno)};
        if (n == 0) throw fileio::Error{fileio::Step{}, fileio::Operation::transfer, ENOSPC};
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

Stream Stream::standard_output()
{
    return Stream(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1);
}

Stream Stream::standard_error()
{
    return Stream(STDERR_FILENO, isatty(STDERR_FILENO) == 1);
}

void Stream::write_text(std::string_view utf8) const
{
    write_all(static_cast<int>(handle_), utf8.data(), utf8.size());
}

void Stream::write_bytes(std::span<const std::byte> bytes) const
{
    write_all(static_cast<int>(handle_), reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace console
