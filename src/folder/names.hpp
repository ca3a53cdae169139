#pragma once
// Which stored member names become file names, and how: the rules kelpo keeps
// on every platform, for every tool that writes members out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace folder {

enum class Platform { posix, windows };

#ifdef _WIN32
inline constexpr Platform this_platform = Platform::windows;
#else
inline constexpr Platform this_platform = Platform::posix;
#endif

enum class NameRule : std::uint8_t {
    empty,
    drive_or_directory,  // : \ /
    leading_dot,
    wildcard,            // * ?
    control_byte,        // 0..31, 127
    blank,               // nothing left once trailing blanks (and on Windows dots) go
    windows_character,   // < > " | on Windows
    device_name,         // CON PRN AUX NUL CONIN$ CONOUT$ COM0-9 LPT0-9 COM² LPT² on Windows, with any extension
};

// name holds the file name's bytes only when refused is empty.
struct FileName {
    std::string name;
    std::optional<NameRule> refused;

    bool operator==(const FileName&) const = default;
};

// The stored bytes as a file name: trailing blanks, and on Windows trailing
// dots, dropped, as those systems drop them themselves. Where several rules
// refuse a name, the first in NameRule's order of checks names it: empty,
// drive_or_directory, leading_dot, wildcard, control_byte, windows_character,
// blank, device_name.
FileName file_name(std::string_view stored, Platform platform = this_platform);

// The stored bytes without what `platform` drops from a name's end (blanks,
// and on Windows dots), whether or not a rule refuses the name.
std::string_view without_dropped_end(std::string_view stored, Platform platform = this_platform);

// A short English text for a tool's message, "the name ...".
std::string_view explain(NameRule rule);

std::string ascii_upper_case(std::string_view text);
std::string ascii_lower_case(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// One to eight bytes, then optionally a dot and at most three more; no other
// dot.
bool is_8_3(std::string_view name);

}  // namespace folder
