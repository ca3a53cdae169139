/*
 * Decodes the one character at the front of a byte string. The lead byte settles the length and
 * the bounds of the second byte, then each further byte adds six bits.
 */
#include "text/utf8.hpp"

namespace text {
namespace {

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

}  // namespace

std::optional<Decoded> decode_utf8(std::string_view utf8)
{
    if (utf8.empty()) return std::nullopt;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return Decoded{lead, 1};
    std::size_t length = 0;
    unsigned char low = 0x80;   // bounds of the second byte, which rule out
    unsigned char high = 0xBF;  // overlong forms, surrogates and past U+10FFFF
    char32_t code_point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        // The lead's low bits are the top of the code point: C3 A9 gives 3, then 3 << 6 | 0x29,
        // which is U+00E9.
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
        return std::nullopt;
    }
    // The size is tested first, so a sequence cut short is refused before its second byte is read.
    if (utf8.size() < length || at(1) < low || at(1) > high) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(at(i))) return std::nullopt;
        code_point = code_point << 6 | (at(i) & 0x3F);
    }
    return Decoded{code_point, length};
}

}  // namespace text
