#include "vffmount/report.hpp"

#include <syslog.h>

#include <algorithm>

#include "console/console.hpp"
#include "fileio/fileio.hpp"

namespace vffmount {
namespace {

std::string_view severity_name(Severity severity)
{
    return severity == Severity::error ? "error" : "warning";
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
    tell(severity, line + std::string(severity_name(severity)) + ": " + console::printable_text(text));
}

void Report::say_of_run(Severity severity, std::string_view text)
{
    tell(severity, std::string(severity_name(severity)) + ": " + console::printable_text(text));
}

void Report::tell(Severity severity, const std::string& line)
{
    const std::lock_guard lock(mutex_);
    status_ = std::max(status_, severity == Severity::error ? failure : warned);
    if (system_log_) {
        syslog(severity == Severity::error ? LOG_ERR : LOG_WARNING, "%s", line.c_str());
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
