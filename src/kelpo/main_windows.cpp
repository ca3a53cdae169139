// The process around a run on Windows: the command line, the exit.

#include <windows.h>

#include <string>

#include "console/console.hpp"
#include "kelpo/kelpo.hpp"

namespace {

// The command tail is the raw command line after the program's name, blanks
// as typed, in the PC's code page 437.
std::string command_tail()
{
    const wchar_t* line = GetCommandLineW();
    if (*line == L'"') {
        ++line;
        while (*line != L'\0' && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
    }
    const std::wstring tail(line);
    if (tail.empty()) return {};
    const int size = static_cast<int>(tail.size());
    std::string bytes(static_cast<std::size_t>(WideCharToMultiByte(437, 0, tail.data(), size, nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(437, 0, tail.data(), size, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
    return bytes;
}

}  // namespace

int main()
{
    console::set_up_process();
    return kelpo::run(command_tail(), fileio::Directory::current(), console::Console::standard_output());
}
