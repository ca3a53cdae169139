#pragma once
// What both Windows backends of the console need: the handle behind an
// integer, whether it is a console, and text as a console takes it.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace console::windows {

inline HANDLE handle_of(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

inline bool is_console(HANDLE handle)
{
    DWORD mode;
    return GetConsoleMode(handle, &mode) != 0;
}

// A console shows wide characters whatever its own code page.
inline std::wstring utf16(std::string_view utf8)
{
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    std::wstring text(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), static_cast<int>(text.size()));
    return text;
}

}  // namespace console::windows
