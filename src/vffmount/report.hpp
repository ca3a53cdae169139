#pragma once
// Everything vffmount says: "vffmount: FOLDER: MEMBER: warning: what
// happened", on standard error until the mount goes to the background, then
// to the system log, where a program without a terminal is heard. It keeps
// the exit status: 0 when all went well, 1 after a warning, 2 after an error.

#include <mutex>
#include <string>
#include <string_view>

#include "console/stream.hpp"
#include "survey/problem.hpp"

namespace vffmount {

inline constexpr int success = 0;
inline constexpr int warned = 1;
inline constexpr int failure = 2;

using Severity = survey::Severity;

class Report {
public:
    // `folder` as the command line named it.
    Report(console::Stream stream, std::string_view folder);

    // From any thread: of the folder file ("vffmount: FOLDER: ..."), or of
    // one of its members when `member` is not empty.
    void say(Severity severity, std::string_view member, std::string_view text);
    // Of the run as a whole, such as what FUSE refuses ("vffmount: ...").
    void say_of_run(Severity severity, std::string_view text);

    // Standard error is given up: the process has gone to the background.
    void to_system_log();
    int status() const;

private:
    void tell(Severity severity, const std::string& line);

    console::Stream stream_;
    std::string folder_;
    mutable std::mutex mutex_;
    bool system_log_ = false;
    int status_ = success;
};

}  // namespace vffmount
