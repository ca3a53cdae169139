/*
 * Converts between the PC's one-byte characters and UTF-8 through tables built at compile time.
 * Going to text is plain indexing, with one table each for bytes 0 to 31, 32 to 126 and 127 to
 * 255. Going back passes printable ASCII straight through; any other character is decoded to find
 * its length, then searched for among the same glyphs sorted by their UTF-8 bytes. One character
 * without a byte fails the whole conversion.
 */
#include "text/cp437.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "text/utf8.hpp"

namespace text {
namespace {

// Byte 0, then the glyphs of the control bytes 1 to 31.
constexpr std::array<std::string_view, 32> low_glyphs{
    "",  "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};

constexpr std::string_view ascii =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

// The glyphs of 127 to 255.
constexpr std::array<std::string_view, 129> high_glyphs{
    "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

static_assert(ascii.size() == 127 - 32);

// The views point into string literals, so they stay valid after the call. Byte 0x82 is 130 and
// takes high_glyphs[3], "é".
constexpr std::string_view glyph_of(unsigned char byte)
{
    if (byte < 32) return low_glyphs[byte];
    if (byte < 127) return ascii.substr(byte - 32, 1);
    return high_glyphs[byte - 127];
}

struct Shown {
    std::string_view glyph;
    char byte;
};

// The bytes that show as something other than ASCII, by glyph, so that text
// turns back into bytes by a search rather than a pass over the table.
constexpr auto by_glyph = [] {
    // The 31 control bytes and the 129 bytes from 127 up are exactly the 160 entries the loop
    // fills; byte 0 has no glyph to search for.
    std::array<Shown, 31 + high_glyphs.size()> table{};
    std::size_t next = 0;
    for (unsigned byte = 1; byte < 256; ++byte) {
        if (byte >= 32 && byte < 127) continue;
        table[next++] = {glyph_of(static_cast<unsigned char>(byte)), static_cast<char>(byte)};
    }
    // The search in byte_at_start compares glyphs the same way; a different order here would make
    // it miss some.
    std::sort(table.begin(), table.end(), [](const Shown& a, const Shown& b) { return a.glyph < b.glyph; });
    return table;
}();

// The byte whose glyph starts `utf8`, with the glyph's length; none when no
// glyph does.
std::optional<std::pair<char, std::size_t>> byte_at_start(std::string_view utf8)
{
    // The view must not be empty here, which the loop in to_cp437 ensures.
    const auto lead = static_cast<unsigned char>(utf8.front());
    if (lead >= 32 && lead < 127) return std::pair{utf8.front(), std::size_t{1}};
    const auto decoded = decode_utf8(utf8);
    if (!decoded) return std::nullopt;
    const std::string_view character = utf8.substr(0, decoded->length);
    const auto found = std::lower_bound(by_glyph.begin(), by_glyph.end(), character,
                                        [](const Shown& shown, std::string_view c) { return shown.glyph < c; });
    // The search stops at the first glyph not below the character, which may be a different one.
    // U+007F is refused here, as byte 127 shows as "⌂".
    if (found == by_glyph.end() || found->glyph != character) return std::nullopt;
    return std::pair{found->byte, decoded->length};
}

}  // namespace

std::string_view cp437_glyph(unsigned char byte)
{
    return glyph_of(byte);
}

std::string from_cp437(std::string_view bytes)
{
    std::string utf8;
    utf8.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127) {
            utf8 += c;  // most names are ASCII
        } else {
            utf8 += glyph_of(byte);
        }
    }
    return utf8;
}

std::optional<std::string> to_cp437(std::string_view utf8)
{
    std::string bytes;
    while (!utf8.empty()) {
        const auto found = byte_at_start(utf8);
        if (!found) return std::nullopt;
        bytes += found->first;
        utf8.remove_prefix(found->second);
    }
    return bytes;
}

bool reads_as_text(std::string_view bytes)
{
    return std::none_of(bytes.begin(), bytes.end(), [](char c) {
        // Where char is signed, bytes from 128 up would be negative and count as controls without
        // this cast.
        const auto code = static_cast<unsigned char>(c);
        return code < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && code != 0x1a;
    });
}

}  // namespace text
