// The byte forms of message lines; no system calls.

#include <array>
#include <cstdint>
#include <cstdio>

#include "console/console.hpp"
#include "folder/cp437.hpp"

namespace console {
namespace {

bool is_line_break(char c)
{
    return c == '\r' || c == '\n';
}

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

struct Range {
    char32_t first;
    char32_t last;
};

// Characters that print nothing of their own but act on the text around
// them: the C1 controls, the format characters (the bidirectional marks and
// overrides among them), the line and paragraph separators, private use and
// the noncharacters. Surrogates never decode from well-formed UTF-8.
constexpr std::array unprintable{
    Range{0x0080, 0x009F},   Range{0x00AD, 0x00AD},   Range{0x0600, 0x0605},   Range{0x061C, 0x061C},
    Range{0x06DD, 0x06DD},   Range{0x070F, 0x070F},   Range{0x0890, 0x0891},   Range{0x08E2, 0x08E2},
    Range{0x180E, 0x180E},   Range{0x200B, 0x200F},   Range{0x2028, 0x202E},   Range{0x2060, 0x2064},
    Range{0x2066, 0x206F},   Range{0xE000, 0xF8FF},   Range{0xFDD0, 0xFDEF},   Range{0xFEFF, 0xFEFF},
    Range{0xFFF9, 0xFFFB},   Range{0x110BD, 0x110BD}, Range{0x110CD, 0x110CD}, Range{0x13430, 0x1343F},
    Range{0x1BCA0, 0x1BCA3}, Range{0x1D173, 0x1D17A}, Range{0xE0001, 0xE0001}, Range{0xE0020, 0xE007F},
    Range{0xF0000, 0x10FFFF},
};

bool is_printable(char32_t code_point)
{
    // U+xxFFFE and U+xxFFFF are noncharacters in every plane.
    if ((code_point & 0xFFFE) == 0xFFFE) return false;
    for (const Range& range : unprintable) {
        if (code_point >= range.first && code_point <= range.last) return false;
    }
    return true;
}

// The length of the well-formed UTF-8 sequence of a printable character that
// starts `text`, or 0.
std::size_t printable_utf8_length(std::string_view text)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80;   // bounds of the second byte, which rule out
    unsigned char high = 0xBF;  // overlong forms, surrogates and past U+10FFFF
    char32_t code_point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(at(i))) return 0;
        code_point = code_point << 6 | (at(i) & 0x3F);
    }
    return is_printable(code_point) ? length : 0;
}

}  // namespace

std::string redirected_line(std::string_view text)
{
    std::string line;
    line.reserve(text.size() + 2);
    for (const char c : text) {
        if (is_line_break(c)) {
            line += "\r\n";
        } else if (c != '\0') {
            line += c;
        }
    }
    line += "\r\n";
    return line;
}

std::string code_page_437_line(std::string_view text)
{
    std::string line;
    line.reserve(text.size() + 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_line_break(c)) {
            line += "\r\n";
        } else if (byte >= 32 && byte < 127) {
            line += c;
        } else if (byte != 0) {
            line += folder::glyph(byte);
        }
    }
    line += "\r\n";
    return line;
}

std::string terminal_line(std::string_view text)
{
    std::string line;
    line.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (is_line_break(text[i])) {
            line += "\r\n";
        } else if (byte == 0) {
            // not written, as on a redirected line
        } else if (byte >= 32 && byte < 127) {
            line += text[i];
        } else if (const std::size_t n = printable_utf8_length(text.substr(i)); n != 0) {
            line += text.substr(i, n);
            i += n;
            continue;
        } else {
            line += folder::glyph(byte);
        }
        ++i;
    }
    line += "\r\n";
    return line;
}

Console::Console(std::intptr_t handle, bool terminal, bool keyboard)
    : handle_(handle), terminal_(terminal), keyboard_(keyboard)
{
}

}  // namespace console
