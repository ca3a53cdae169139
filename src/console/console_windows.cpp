// Standard output and the keyboard on Windows. On a console every byte shows
// as its code page 437 glyph, written as wide characters so that the glyphs
// appear whatever the console's own code page.

#include <windows.h>

#include <string>

#include "console/console.hpp"
#include "console/windows_handles.hpp"
#include "text/utf16.hpp"

namespace console {
namespace {

using windows::handle_of;
using windows::is_console;

void write_console(HANDLE console, std::string_view utf8)
{
    const std::wstring wide = text::to_utf16(utf8);
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

bool is_modifier(WORD key)
{
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL || key == VK_NUMLOCK ||
           key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN;
}

}  // namespace

void set_up_process()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

Console Console::standard_output()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const bool terminal = is_console(out);
    return Console(reinterpret_cast<std::intptr_t>(out), terminal,
                   terminal && is_console(GetStdHandle(STD_INPUT_HANDLE)));
}

void Console::line(std::string_view text) const
{
    if (terminal_) {
        write_console(handle_of(handle_), code_page_437_line(text));
    } else {
        write_raw(redirected_line(text));
    }
}

void Console::write_raw(std::string_view bytes) const
{
    if (terminal_) {
        write_console(handle_of(handle_), bytes);  // ASCII: the same in any code page
        return;
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle_of(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

void Console::wait_for_key(std::string_view prompt) const
{
    write_raw(prompt);
    const HANDLE keyboard = GetStdHandle(STD_INPUT_HANDLE);
    // The pause lets keys still arriving from before the prompt land in the
    // type-ahead, which is then discarded: only a fresh key counts.
    Sleep(250);
    FlushConsoleInputBuffer(keyboard);
    for (;;) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(keyboard, &record, 1, &read) || read == 0) break;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
            break;
        }
    }
    write_raw("\r\n");
}

}  // namespace console
