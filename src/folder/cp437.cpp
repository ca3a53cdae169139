#include "folder/cp437.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace folder {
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
    std::array<Shown, 31 + high_glyphs.size()> table{};
    std::size_t next = 0;
    for (unsigned byte = 1; byte < 256; ++byte) {
        if (byte >= 32 && byte < 127) continue;
        table[next++] = {glyph_of(static_cast<unsigned char>(byte)), static_cast<char>(byte)};
    }
    std::sort(table.begin(), table.end(), [](const Shown& a, const Shown& b) { return a.glyph < b.glyph; });
    return table;
}();

// The length of the UTF-8 sequence that a lead byte starts, or 0.
std::size_t sequence_length(unsigned char lead)
{
    if (lead >= 0xC0 && lead < 0xE0) return 2;
    if (lead >= 0xE0 && lead < 0xF0) return 3;
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    return 0;
}

// The byte whose glyph starts text, with the glyph's length; none when no
// glyph does.
std::optional<std::pair<char, std::size_t>> byte_at_start(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead >= 32 && lead < 127) return std::pair{text.front(), std::size_t{1}};
    const std::size_t length = sequence_length(lead);
    if (length == 0 || length > text.size()) return std::nullopt;
    const std::string_view character = text.substr(0, length);
    const auto found = std::lower_bound(by_glyph.begin(), by_glyph.end(), character,
                                        [](const Shown& shown, std::string_view c) { return shown.glyph < c; });
    if (found == by_glyph.end() || found->glyph != character) return std::nullopt;
    return std::pair{found->byte, length};
}

}  // namespace

std::string_view glyph(unsigned char byte)
{
    return glyph_of(byte);
}

std::string to_utf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) text += glyph(static_cast<unsigned char>(c));
    return text;
}

std::optional<std::string> from_utf8(std::string_view text)
{
    std::string bytes;
    while (!text.empty()) {
        const auto found = byte_at_start(text);
        if (!found) return std::nullopt;
        bytes += found->first;
        text.remove_prefix(found->second);
    }
    return bytes;
}

}  // namespace folder
