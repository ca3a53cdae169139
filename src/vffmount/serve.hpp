#pragma once
// The mount itself: made at the mount point, served until it is unmounted,
// in the background unless asked to stay.

#include <optional>
#include <string>

#include "vffmount/filesystem.hpp"
#include "vffmount/options.hpp"

namespace vffmount {

// Unless the mount stays in the foreground, the command's own process
// forks before any work and waits for the status that the child, which does
// the work, sends once it serves (2 should the child end first), so that
// the process the command waits for is small and ends at once. The child
// returns the pipe it sends the status on; the command's process does not
// return. -1, told, where the system refuses.
int leave_for_background(Report& report);

// The exit status: 2 when no mount could be made, else the report's once
// the mount has ended. `point_refusal` is mount_point_refusal's of the
// options' mount point; `status_pipe` is leave_for_background's, or -1 in
// the foreground.
int serve(const Options& options, Mounted& mounted, const std::optional<std::string>& point_refusal, int status_pipe);

}  // namespace vffmount
