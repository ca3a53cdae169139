// Standard output and standard error on a POSIX system.

#include <unistd.h>

#include "console/stream.hpp"
#include "fileio/fileio.hpp"

namespace console {

Stream Stream::standard_output()
{
    // isatty returns 0 on an error too, so a closed descriptor counts as no terminal.
    return Stream(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1);
}

Stream Stream::standard_error()
{
    return Stream(STDERR_FILENO, isatty(STDERR_FILENO) == 1);
}

void Stream::write_text(std::string_view utf8) const
{
    // Text goes out as its own UTF-8 bytes, terminal or not, so both kinds of write fail alike.
    write_bytes(std::as_bytes(std::span(utf8)));
}

void Stream::write_bytes(std::span<const std::byte> bytes) const
{
    fileio::write_to(static_cast<int>(handle_), bytes, fileio::Step{});
}

}  // namespace console
