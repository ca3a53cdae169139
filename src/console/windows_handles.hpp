#pragma once
// What both Windows backends of the console need: the handle behind an
// integer, and whether it is a console.

#include <windows.h>

#include <cstdint>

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

}  // namespace console::windows
