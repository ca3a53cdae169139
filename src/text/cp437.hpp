#pragma once
// Code page 437, the PC's own: how its bytes read as Unicode (as the DOS
// screen showed them), and how Unicode text becomes such bytes again.

#include <optional>
#include <string>
#include <string_view>

namespace text {

// The UTF-8 of the character the DOS screen showed for byte: 32..126 as
// ASCII, the control bytes and 127..255 as their glyphs. Byte 0 ends a stored
// name and stands for no character: its glyph is empty.
std::string_view cp437_glyph(unsigned char byte);

// Every byte as its glyph, so byte 0 gives nothing.
std::string from_cp437(std::string_view bytes);

// The inverse of from_cp437 for bytes 1..255; nullopt when the text is not
// UTF-8 or holds a character that no byte shows (U+0000 and the ASCII
// controls among them, as bytes 1..31 show as glyphs).
std::optional<std::string> to_cp437(std::string_view utf8);

// Whether bytes read as DOS text: no control byte but the tab, the line
// ends, the form feed and the Ctrl-Z that ends a file. The glyphs of the
// other controls are on the screen's font, but a file that holds them is
// data, better seen in hex.
bool reads_as_text(std::string_view bytes);

}  // namespace text
