// The report's tables and the byte forms of message lines; no system calls.

#include <array>
#include <cstdint>
#include <cstdio>

#include "report/report.hpp"

namespace report {
namespace {

struct Message {
    ErrorNumber number;
    std::string_view text;
};

constexpr std::array messages{
    Message{ErrorNumber::out_of_memory, "Out of memory"},
    Message{ErrorNumber::device_timeout, "Device timeout"},
    Message{ErrorNumber::device_fault, "Device fault"},
    Message{ErrorNumber::bad_file_name_or_number, "Bad file name or number"},
    Message{ErrorNumber::device_io_error, "Device I/O error"},
    Message{ErrorNumber::disk_full, "Disk full"},
    Message{ErrorNumber::bad_record_number, "Bad record number"},
    Message{ErrorNumber::bad_file_name, "Bad file name"},
    Message{ErrorNumber::too_many_files, "Too many files"},
    Message{ErrorNumber::device_unavailable, "Device unavailable"},
    Message{ErrorNumber::permission_denied, "Permission denied"},
    Message{ErrorNumber::disk_not_ready, "Disk not ready"},
    Message{ErrorNumber::disk_media_error, "Disk-media error"},
    Message{ErrorNumber::path_file_access_error, "Path/File access error"},
    Message{ErrorNumber::path_not_found, "Path not found"},
};

// Where the tool's code was loaded on the machine it was made for. Nothing is
// loaded at a segment here, so one value stands for it on every run.
constexpr std::string_view load_segment = "0ABC";

// The module name field is eight characters: the name and three blanks.
constexpr std::string_view module_field = "KELPO   ";

// Code page 437 glyphs of the control bytes 0 to 31, then of 127 to 255.
constexpr std::array<std::string_view, 32> low_glyphs{
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};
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

std::string_view glyph(unsigned char byte)
{
    return byte < 32 ? low_glyphs[byte] : high_glyphs[byte - 127];
}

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

std::string_view message_text(ErrorNumber number)
{
    for (const Message& message : messages) {
        if (message.number == number) return message.text;
    }
    return "Unprintable error";
}

std::string location_text(Statement where)
{
    char group[5];
    std::snprintf(group, sizeof group, "%04X", static_cast<unsigned>(where));
    std::string text(load_segment);
    text += ':';
    text += group;
    return text;
}

std::string report_text(const Failure& failure)
{
    std::string text = "\r\n";
    text += message_text(failure.number);
    text += " in module ";
    text += module_field;
    text += " at address ";
    text += location_text(failure.where);
    text += "\r\n";
    return text;
}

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
            line += glyph(byte);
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
            line += glyph(byte);
        }
        ++i;
    }
    line += "\r\n";
    return line;
}

}  // namespace report
