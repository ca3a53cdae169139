// The byte forms of message lines; no system calls.

#include <array>
#include <cstdint>
#include <string>

#include "console/console.hpp"
#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace console {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Characters that print nothing of their own but act on the text around
// them: the C0 and C1 controls and DEL, the format characters (the
// bidirectional marks and overrides among them), the line and paragraph
// separators, private use and the noncharacters. Surrogates never decode
// from well-formed UTF-8.
constexpr std::array unprintable{
    Range{0x0000, 0x001F},   Range{0x007F, 0x009F},   Range{0x00AD, 0x00AD},   Range{0x0600, 0x0605},
    Range{0x061C, 0x061C},   Range{0x06DD, 0x06DD},   Range{0x070F, 0x070F},   Range{0x0890, 0x0891},
    Range{0x08E2, 0x08E2},   Range{0x180E, 0x180E},   Range{0x200B, 0x200F},   Range{0x2028, 0x202E},
    Range{0x2060, 0x2064},   Range{0x2066, 0x206F},   Range{0xE000, 0xF8FF},   Range{0xFDD0, 0xFDEF},
    Range{0xFEFF, 0xFEFF},   Range{0xFFF9, 0xFFFB},   Range{0x110BD, 0x110BD}, Range{0x110CD, 0x110CD},
    Range{0x13430, 0x1343F}, Range{0x1BCA0, 0x1BCA3}, Range{0x1D173, 0x1D17A}, Range{0xE0001, 0xE0001},
    Range{0xE0020, 0xE007F}, Range{0xF0000, 0x10FFFF},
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

// The length of the well-formed UTF-8 of a printable character that starts
// `text`, or 0.
std::size_t printable_utf8_length(std::string_view text)
{
    const auto decoded = text::decode_utf8(text);
    return decoded && is_printable(decoded->code_point) ? decoded->length : 0;
}

// `text` line by line, each shown by `show`, each ended by CR LF: a CR or an
// LF inside the text ends a line.
template <class Show>
std::string lines(std::string_view text, Show show)
{
    std::string shown;
    shown.reserve(text.size() + 2);
    for (;;) {
        const std::size_t end = text.find_first_of("\r\n");
        shown += show(text.substr(0, end));
        shown += "\r\n";
        if (end == std::string_view::npos) return shown;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

std::string redirected_line(std::string_view text)
{
    return lines(text, [](std::string_view line) {
        std::string kept(line);
        std::erase(kept, '\0');
        return kept;
    });
}

std::string code_page_437_line(std::string_view text)
{
    return lines(text, text::from_cp437);
}

std::string terminal_line(std::string_view text)
{
    return lines(text, printable_text);
}

std::string printable_text(std::string_view text)
{
    std::string printable;
    printable.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 32 && byte < 127) {
            printable += text[i];
        } else if (const std::size_t n = printable_utf8_length(text.substr(i)); n != 0) {
            printable += text.substr(i, n);
            i += n;
            continue;
        } else {
            printable += text::cp437_glyph(byte);
        }
        ++i;
    }
    return printable;
}

Console::Console(std::intptr_t handle, bool terminal, bool keyboard)
    : handle_(handle), terminal_(terminal), keyboard_(keyboard)
{
}

}  // namespace console
