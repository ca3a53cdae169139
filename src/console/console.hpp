#pragma once
// Message lines on standard output: the exact bytes when redirected, only
// what prints on a terminal; and the key prompt.

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// What every program here needs before it starts: descriptors 0 to 2 open
// (a closed one would be handed to the first file opened; writes to it still
// fail, so that nobody is told of output that went nowhere), a closed pipe or a
// file-size limit reported as a failed write instead of a signal, and on
// Windows no error boxes of the system's own for a failing disk.
void set_up_process();

// A message line as bytes for a file or pipe: CR or LF inside the text becomes
// CR LF, NUL is dropped, the rest passes unchanged, and CR LF ends it.
std::string redirected_line(std::string_view text);

// A message line as UTF-8 for a console that shows every byte as its code
// page 437 glyph, as the PC's screen did: CR or LF inside the text ends a
// line, NUL is dropped.
std::string code_page_437_line(std::string_view text);

// A message line as UTF-8 for a terminal: printable UTF-8 passes, CR or LF
// inside the text ends a line, and every other control byte or byte outside
// valid UTF-8 shows as its code page 437 glyph, so no name can reach the
// terminal as a control code.
std::string terminal_line(std::string_view text);

// Text for a terminal inside a line: printable UTF-8 passes, and every
// other byte (CR, LF and the other controls, bytes outside valid UTF-8)
// shows as its code page 437 glyph, NUL as nothing.
std::string printable_text(std::string_view text);

// Standard output as a program sees it. Whether it is a terminal, and whether
// a key can be waited for, is decided once, when it is made.
class Console {
public:
    // `handle` is the platform's own: a descriptor, or a Windows handle.
    Console(std::intptr_t handle, bool terminal, bool keyboard);

    // Standard output of this process, with standard input for the key.
    static Console standard_output();

    // A keyboard can be waited for: standard input and output both are the
    // terminal.
    bool keyboard() const { return keyboard_; }

    // Writes never stop the program: a closed pipe or a full disk loses the
    // line.
    void line(std::string_view text) const;

    // ASCII bytes as they are, on a terminal or not.
    void write_raw(std::string_view bytes) const;

    // Shows `prompt`, discards what was typed ahead, waits for one key
    // without echoing it and ends the line.
    void wait_for_key(std::string_view prompt) const;

private:
    std::intptr_t handle_;
    bool terminal_;
    bool keyboard_;
};

}  // namespace console
