#include "folder/cp437.hpp"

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

// The byte whose glyph starts text, with the glyph's length; none when no
// glyph does. Every glyph is one whole UTF-8 character, so at most one fits.
std::optional<std::pair<char, std::size_t>> byte_at_start(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead >= 32 && lead < 127) return std::pair{text.front(), std::size_t{1}};
    for (unsigned byte = 1; byte < 256; ++byte) {
        const std::string_view shown = glyph(static_cast<unsigned char>(byte));
        if (text.starts_with(shown)) return std::pair{static_cast<char>(byte), shown.size()};
    }
    return std::nullopt;
}

}  // namespace

std::string_view glyph(unsigned char byte)
{
    if (byte < 32) return low_glyphs[byte];
    if (byte < 127) return ascii.substr(byte - 32, 1);
    return high_glyphs[byte - 127];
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
