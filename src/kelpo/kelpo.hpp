#pragma once
// One run of the tool: banner, argument, folder check and the members.

#include <string>
#include <string_view>

#include "console/console.hpp"
#include "fileio/fileio.hpp"

namespace kelpo {

// Exit statuses.
inline constexpr int complete = 0;  // every member written, or the usage text
inline constexpr int refused = 1;   // "Can't find ", or not a folder file
inline constexpr int failed = 2;    // a run-time error report

// Unpacks the folder file named by `command_tail` into `here`, writing its
// lines to `console`, and returns the exit status.
int run(std::string_view command_tail, const fileio::Directory& here, const console::Console& console);

}  // namespace kelpo
