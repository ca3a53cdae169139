/*
 * Builds each message as one line and sends it to the stream given or, once switched, to the
 * system log, while keeping the worst exit status so far. Both ways of saying something end in
 * tell, where one mutex guards the destination and the status, so messages may come from several
 * threads.
 */
#include "vffmount/report.hpp"

#include <syslog.h>

#include <algorithm>

#include "console/console.hpp"
#include "fileio/fileio.hpp"

namespace vffmount {
namespace {

int status_of(Severity severity)
{
    switch (severity) {
    case Severity::error: return failure;
    case Severity::warning: return warned;
    case Severity::note: return success;
    }
    // Reached only by a value outside the enumerators, which counts as the worst.
    return failure;
}

int log_priority(Severity severity)
{
    switch (severity) {
    case Severity::error: return LOG_ERR;
    case Severity::warning: return LOG_WARNING;
    case Severity::note: return LOG_NOTICE;
    }
    return LOG_ERR;
}

}  // namespace

Report::Report(console::Stream stream, std::string_view folder)
    : stream_(stream), folder_(console::printable_text(folder))
{
}

void Report::say(Severity severity, std::string_view member, std::string_view text)
{
    std::string line = folder_ + ": ";
    if (!member.empty()) line += console::printable_text(member) + ": ";
    tell(severity, line + std::string(survey::severity_name(severity)) + ": " + console::printable_text(text));
}

void Report::say_of_run(Severity severity, std::string_view text)
{
    tell(severity, std::string(survey::severity_name(severity)) + ": " + console::printable_text(text));
}

void Report::tell(Severity severity, const std::string& line)
{
    const std::lock_guard lock(mutex_);
    // Rises only: a note (0) after a warning (1) leaves 1. It is set before writing, so a line
    // that cannot be written still counts.
    status_ = std::max(status_, status_of(severity));
    if (system_log_) {
        // The line goes in as an argument, not as the format, since a percent sign in a file name
        // would otherwise be read as a conversion.
        syslog(log_priority(severity), "%s", line.c_str());
        return;
    }
    try {
        stream_.write_text("vffmount: " + line + "\n");
    } catch (const fileio::Error&) {
        // Standard error refused the line: there is nowhere left to say so.
    }
}

void Report::to_system_log()
{
    const std::lock_guard lock(mutex_);
    openlog("vffmount", LOG_PID, LOG_DAEMON);
    system_log_ = true;
}

int Report::status() const
{
    const std::lock_guard lock(mutex_);
    return status_;
}

}  // namespace vffmount
