#pragma once
// Message lines and the run-time error report.

#include <cstdint>
#include <string>
#include <string_view>

#include "report/failure.hpp"

namespace report {

// "Unprintable error" for a number that has no text of its own.
std::string_view message_text(ErrorNumber number);

// "SSSS:LLLL": a fixed first group (there is no load segment here) and the
// failing statement.
std::string location_text(Statement where);

// CR LF, the message, the module and the location, CR LF.
std::string report_text(const Failure& failure);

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

// Standard output as the run sees it. Whether it is a terminal, and whether a
// key can be waited for after a report, is decided once, when it is made.
class Console {
public:
    // `handle` is the platform's own: a descriptor, or a Windows handle.
    Console(std::intptr_t handle, bool terminal, bool keyboard);

    // Standard output of this process, with standard input for the key.
    static Console standard_output();

    // Writes never stop the run: a closed pipe or a full disk loses the line.
    void line(std::string_view text) const;

    // The report and, on a terminal with a keyboard, the key prompt.
    void report(const Failure& failure) const;

private:
    void write_bytes(std::string_view bytes) const;
    void wait_for_key() const;

    std::intptr_t handle_;
    bool terminal_;
    bool keyboard_;
};

}  // namespace report
