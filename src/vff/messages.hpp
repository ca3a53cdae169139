#pragma once
// Everything vff says on standard error: "vff: FOLDER: MEMBER: what
// happened" for errors, warnings and notes, in colour where wanted, and the
// progress bar between them. It also keeps the exit status.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/stream.hpp"
#include "survey/problem.hpp"
#include "vff/options.hpp"

namespace vff {

// Exit statuses, the same in every mode: all done exactly; all done, but
// something was worth a warning; something not done, or a usage error.
inline constexpr int success = 0;
inline constexpr int done_with_warnings = 1;
inline constexpr int failure = 2;

// Where a message points: the folder file as named, and the member as shown
// (both may be empty).
struct Place {
    std::string folder;
    std::string member;
};

// Whether colour is wanted: NO_COLOR (set and not empty) and TERM=dumb turn
// automatic colour off, as on any terminal program.
bool color_wanted(When when, bool terminal);

class Messages {
public:
    Messages(console::Stream stream, When color, When progress, Verbosity verbosity);

    void error(const Place& place, std::string_view text);
    void warning(const Place& place, std::string_view text);
    void note(const Place& place, std::string_view text);
    void say(survey::Severity severity, const Place& place, std::string_view text);

    // A line on a standard error that may refuse it: there is nowhere left
    // to say so.
    static void tell_quietly(console::Stream stream, std::string_view line);

    int status() const;

    // The progress bar: started once the work is known, redrawn as it goes,
    // taken away before any message and at the end.
    void start_progress(std::int64_t total_bytes, std::int64_t total_members);
    void advance_progress(std::int64_t bytes, std::int64_t members);
    void end_progress();
    // Takes the bar away for a while, before a line on standard output that
    // may share the terminal; the next advance shows it again.
    void hide_progress();

private:
    void clear_progress();
    void draw_progress();

    console::Stream stream_;
    bool color_;
    When progress_;
    Verbosity verbosity_;
    bool failed_ = false;
    bool warned_ = false;

    struct Bar {
        std::int64_t total_bytes = 0;
        std::int64_t total_members = 0;
        std::int64_t bytes = 0;
        std::int64_t members = 0;
        std::chrono::steady_clock::time_point start;
        std::chrono::steady_clock::time_point drawn;
        bool shown = false;
    };
    std::optional<Bar> bar_;
};

// A user-visible name from the command line, safe for a terminal.
std::string shown_argument(std::string_view argument);

}  // namespace vff
