// Standard output and standard error on Windows. A console takes text as
// wide characters, so that it shows them whatever its own code page; a file
// or pipe gets the UTF-8 bytes.

#include <windows.h>

#include <string>

#include "console/stream.hpp"
#include "console/windows_handles.hpp"
#include "fileio/fileio.hpp"
#include "text/utf16.hpp"

namespace console {
namespace {

using windows::handle_of;
using windows::is_console;

[[noreturn]] void fail(DWORD error)
{
    throw fileio::Error{fileio::Step{}, fileio::Operation::transfer, error};
}

}  // namespace

Stream Stream::standard_output()
{
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    return Stream(reinterpret_cast<std::intptr_t>(handle), is_console(handle));
}

Stream Stream::standard_error()
{
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return Stream(reinterpret_cast<std::intptr_t>(handle), is_console(handle));
}

void Stream::write_text(std::string_view utf8) const
{
    if (!terminal_ || utf8.empty()) {
        write_bytes(std::as_bytes(std::span(utf8)));
        return;
    }
    const std::wstring wide = text::to_utf16(utf8);
    DWORD written = 0;
    if (!WriteConsoleW(handle_of(handle_), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
        fail(GetLastError());
    }
}

void Stream::write_bytes(std::span<const std::byte> bytes) const
{
    fileio::write_to(handle_of(handle_), bytes, fileio::Step{});
}

}  // namespace console
