#include "folder/names.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace folder {
namespace {

// What a byte makes of a name that holds it, as bits: one look at each byte
// of a name tells every rule that refuses it for what it holds. A decoded
// name never holds byte 0, but a name from elsewhere might, and a system
// call would cut the name there.
enum ByteRule : std::uint8_t {
    separator_bit = 1,  // : \ /
    wildcard_bit = 2,   // * ?
    control_bit = 4,    // 0-31 and 127
    windows_bit = 8,    // < > " |
};

constexpr std::array<std::uint8_t, 256> byte_rules = [] {
    std::array<std::uint8_t, 256> rules{};
    for (std::size_t byte = 0; byte < 32; ++byte) rules[byte] = control_bit;
    rules[127] = control_bit;
    for (const unsigned char c : std::string_view(":\\/")) rules[c] = separator_bit;
    for (const unsigned char c : std::string_view("*?")) rules[c] = wildcard_bit;
    for (const unsigned char c : std::string_view("<>\"|")) rules[c] = windows_bit;
    return rules;
}();

std::uint8_t byte_rules_of(std::string_view name)
{
    std::uint8_t held = 0;
    for (const char c : name) held |= byte_rules[static_cast<unsigned char>(c)];
    return held;
}

// The part before the first dot, as Windows reads it: blanks at its end do
// not count, nor does case. The ports take a digit 0 to 9 or a superscript
// digit, of which code page 437 holds only the ² (byte 0xFD).
bool is_device_name(std::string_view name)
{
    std::string base = ascii_upper_case(name.substr(0, name.find('.')));
    base.erase(base.find_last_not_of(' ') + 1);
    static constexpr std::array<std::string_view, 6> devices{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::find(devices.begin(), devices.end(), base) != devices.end()) return true;
    const bool port_digit = base.size() == 4 && ((base[3] >= '0' && base[3] <= '9') || base[3] == '\xFD');
    return port_digit && (base.starts_with("COM") || base.starts_with("LPT"));
}

// The rules that hold before anything is dropped from the name's end.
std::optional<NameRule> refusal_of_bytes(std::string_view stored, Platform platform)
{
    if (stored.empty()) return NameRule::empty;
    const std::uint8_t held = byte_rules_of(stored);
    if ((held & separator_bit) != 0) return NameRule::drive_or_directory;
    if (stored.starts_with('.')) return NameRule::leading_dot;
    if ((held & wildcard_bit) != 0) return NameRule::wildcard;
    if ((held & control_bit) != 0) return NameRule::control_byte;
    if (platform == Platform::windows && (held & windows_bit) != 0) return NameRule::windows_character;
    return std::nullopt;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

FileName file_name(std::string_view stored, Platform platform)
{
    if (const auto rule = refusal_of_bytes(stored, platform)) return {{}, rule};
    const std::string_view kept = without_dropped_end(stored, platform);
    if (kept.empty()) return {{}, NameRule::blank};
    if (platform == Platform::windows && is_device_name(kept)) return {{}, NameRule::device_name};
    return {std::string(kept), std::nullopt};
}

std::string_view without_dropped_end(std::string_view stored, Platform platform)
{
    // A name is a few bytes: a look at each beats a search's set-up.
    const auto dropped = [platform](char c) { return c == ' ' || (c == '.' && platform == Platform::windows); };
    std::size_t end = stored.size();
    while (end > 0 && dropped(stored[end - 1])) --end;
    return stored.substr(0, end);
}

std::string_view explain(NameRule rule)
{
    switch (rule) {
    case NameRule::empty: return "the name is empty";
    case NameRule::drive_or_directory: return "the name holds a drive or directory separator (: \\ /)";
    case NameRule::leading_dot: return "the name begins with a dot";
    case NameRule::wildcard: return "the name holds a wildcard (* ?)";
    case NameRule::control_byte: return "the name holds a control byte";
    case NameRule::blank: return "the name is nothing but blanks (on Windows, blanks and dots)";
    case NameRule::windows_character: return "the name holds a character Windows refuses (< > \" |)";
    case NameRule::device_name: return "the name is a Windows device (CON PRN AUX NUL CONIN$ CONOUT$ COM0-9 LPT0-9, superscript digits too)";
    }
    return "the name is refused";
}

std::string ascii_upper_case(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), upper);
    return result;
}

std::string ascii_lower_case(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), lower);
    return result;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return upper(x) == upper(y); });
}

bool is_8_3(std::string_view name)
{
    // One dot at most, found in one look at each byte.
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '.') continue;
        if (dot != std::string_view::npos) return false;
        dot = i;
    }
    const std::size_t base = std::min(dot, name.size());
    return base >= 1 && base <= 8 && (dot == std::string_view::npos || name.size() - dot - 1 <= 3);
}

}  // namespace folder
