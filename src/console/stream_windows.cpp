// Standard output and standard error on Windows. A console takes text as
// wide characters, so that it shows them whatever its own code page; a file
// or pipe gets the UTF-8 bytes.

#include <windows.h>

#include <algorithm>
#include <string>

#include "console/stream.hpp"
#include "console/windows_handles.hpp"
#include "fileio/fileio.hpp"

namespace console {
namespace {

using windows::handle_of;
using windows::is_console;
using windows::utf16;

[[noreturn]] void fail(DWORD error)
{
    throw fileio::Error{fileio::Step{}, fileio::Operation::transfer, error};
}

void write_all(HANDLE handle, const char* data, std::size_t size)
{
    while (size > 0) {
        DWORD written = 0;
        const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(handle, data, asked, &written, nullptr)) fail(GetLastError());
        if (written == 0) fail(ERROR_DISK_FULL);
        data += written;
        size -= written;
    }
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
        write_all(handle_of(handle_), utf8.data(), utf8.size());
        return;
    }
    const std::wstring text = utf16(utf8);
    DWORD written = 0;
    if (!WriteConsoleW(handle_of(handle_), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        fail(GetLastError());
    }
}

void Stream::write_bytes(std::span<const std::byte> bytes) const
{
    write_all(handle_of(handle_), reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace console
