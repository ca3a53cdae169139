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

// The length of the well-formed UTF-8 sequence of a printable character that
// starts `text`, or 0. The C1 controls (U+0080 to U+009F) are not printable.
std::size_t printable_utf8_length(std::string_view text)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80;   // bounds of the second byte, which rule out
    unsigned char high = 0xBF;  // overlong forms, surrogates and past U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        if (lead == 0xC2) low = 0xA0;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!is_continuation(at(i))) return 0;
    }
    return length;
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
            printable += folder::glyph(byte);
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
