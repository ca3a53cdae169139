/*
 * Turns each message into one line for the stream given at construction and records errors and
 * warnings as flags, from which the exit status is worked out at the end. The same stream carries
 * the progress bar, so a message first takes a visible bar away, writes its line and then draws
 * the bar again. A bar exists only between start_progress and end_progress, and only where it is
 * wanted; without one, the other progress calls do nothing. A stream that refuses a write does not
 * stop the run.
 */
#include "vff/messages.hpp"

#include <cstdio>
#include <cstdlib>

#include "console/console.hpp"
#include "fileio/fileio.hpp"

namespace vff {
namespace {

constexpr std::string_view reset = "\033[0m";

std::string_view color_of(survey::Severity severity)
{
    switch (severity) {
    case survey::Severity::error: return "\033[1;31m";
    case survey::Severity::warning: return "\033[1;35m";
    case survey::Severity::note: return "\033[1;36m";
    }
    return {};
}

// A variable that is set but empty counts as not set.
bool environment_set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// A redraw at most this often: enough to show movement, cheap to write.
constexpr auto redraw_interval = std::chrono::milliseconds(100);
// Work that ends sooner shows no bar at all.
constexpr auto bar_delay = std::chrono::milliseconds(500);

// Divides by 1024 until the value is below it or the unit is TiB: 1536 gives "1.5 KiB", 500 gives
// "500 B". Larger sizes stay in TiB, as the table ends there.
std::string size_text(double bytes)
{
    static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

}  // namespace

// An explicit always or never wins over the environment. With automatic, a missing TERM decides
// nothing and the terminal test has the last word.
bool color_wanted(When when, bool terminal)
{
    if (when != When::automatic) return when == When::always;
    if (environment_set("NO_COLOR")) return false;
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::string_view(term) == "dumb") return false;
    return terminal;
}

std::string shown_argument(std::string_view argument)
{
    return console::printable_text(argument);
}

Messages::Messages(console::Stream stream, When color, When progress, Verbosity verbosity)
    : stream_(stream), color_(color_wanted(color, stream.terminal())), progress_(progress), verbosity_(verbosity)
{
}

void Messages::error(const Place& place, std::string_view text)
{
    say(survey::Severity::error, place, text);
}

void Messages::warning(const Place& place, std::string_view text)
{
    say(survey::Severity::warning, place, text);
}

void Messages::note(const Place& place, std::string_view text)
{
    say(survey::Severity::note, place, text);
}

void Messages::say(survey::Severity severity, const Place& place, std::string_view text)
{
    // The flags are set before the quiet return, so a warning that --quiet holds back still
    // changes the exit status.
    if (severity == survey::Severity::error) failed_ = true;
    if (severity == survey::Severity::warning) warned_ = true;
    if (severity != survey::Severity::error && verbosity_ == Verbosity::quiet) return;
    // Names and arguments stand anywhere in a message, its text included:
    // every piece is made printable here, once for all of them (text
    // already printable passes unchanged).
    std::string line = "vff: ";
    if (!place.folder.empty()) line += console::printable_text(place.folder) + ": ";
    if (!place.member.empty()) line += console::printable_text(place.member) + ": ";
    if (color_) line += color_of(severity);
    line += survey::severity_name(severity);
    line += ':';
    if (color_) line += reset;
    line += ' ';
    line += console::printable_text(text);
    line += '\n';
    // Read before clear_progress, which resets the shown flag.
    const bool bar_shown = bar_ && bar_->shown;
    clear_progress();
    tell_quietly(stream_, line);
    if (bar_shown) draw_progress();
}

void Messages::hide_progress()
{
    clear_progress();
}

void Messages::tell_quietly(console::Stream stream, std::string_view line)
{
    try {
        stream.write_text(line);
    } catch (const fileio::Error&) {
    }
}

int Messages::status() const
{
    // An error outranks any number of warnings.
    if (failed_) return failure;
    return warned_ ? done_with_warnings : success;
}

void Messages::start_progress(std::int64_t total_bytes, std::int64_t total_members)
{
    const bool wanted = progress_ == When::always || (progress_ == When::automatic && stream_.terminal());
    if (!wanted) return;
    const auto now = std::chrono::steady_clock::now();
    bar_ = Bar{total_bytes, total_members, 0, 0, now, now, false};
}

void Messages::advance_progress(std::int64_t bytes, std::int64_t members)
{
    if (!bar_) return;
    bar_->bytes += bytes;
    bar_->members += members;
    const auto now = std::chrono::steady_clock::now();
    // With always, the first advance draws at once, and so does the first after the bar was
    // hidden. With automatic, both the delay since the start and the interval since the last
    // drawing must have passed.
    const bool due = progress_ == When::always ? now - bar_->drawn >= redraw_interval || !bar_->shown
                                               : now - bar_->start >= bar_delay && now - bar_->drawn >= redraw_interval;
    if (due) draw_progress();
}

void Messages::end_progress()
{
    if (!bar_) return;
    // With always, the final counts are drawn even when the last advance came too soon for a
    // redraw.
    if (progress_ == When::always) draw_progress();
    clear_progress();
    bar_.reset();
}

void Messages::clear_progress()
{
    if (!bar_ || !bar_->shown) return;
    // A terminal line is wiped and used again; elsewhere nothing can be wiped, so a newline ends
    // the bar's text and it stays.
    tell_quietly(stream_, stream_.terminal() ? "\r\033[K" : "\n");
    bar_->shown = false;
}

// Needs a started bar, since bar_ is read without a test.
void Messages::draw_progress()
{
    Bar& bar = *bar_;
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - bar.start).count();
    // Bytes measure the work, members do where there are no bytes, and with neither the bar is
    // full. Casts round down: 50 of 200 bytes fills 5 of 20 places and shows 25%.
    const double fraction = bar.total_bytes > 0 ? static_cast<double>(bar.bytes) / static_cast<double>(bar.total_bytes)
                            : bar.total_members > 0 ? static_cast<double>(bar.members) / static_cast<double>(bar.total_members)
                                                    : 1.0;
    constexpr int width = 20;
    const int filled = static_cast<int>(fraction * width);
    std::string line = "\r[";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(width - filled), '.');
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "] %3d%% %s / %s, %lld/%lld members, %s/s", static_cast<int>(fraction * 100),
                  size_text(static_cast<double>(bar.bytes)).c_str(), size_text(static_cast<double>(bar.total_bytes)).c_str(),
                  static_cast<long long>(bar.members), static_cast<long long>(bar.total_members),
                  size_text(seconds > 0 ? static_cast<double>(bar.bytes) / seconds : 0).c_str());
    line += numbers;
    // The new text may be shorter than the one it covers, so the rest of the line is erased.
    if (stream_.terminal()) line += "\033[K";
    tell_quietly(stream_, line);
    bar.shown = true;
    bar.drawn = now;
}

}  // namespace vff
