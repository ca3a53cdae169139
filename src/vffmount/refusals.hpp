#pragma once
// What vffmount refuses before it mounts: a mount point that the documented
// unmount would not find or that would hide files, and other users let in
// where the folder file keeps them out.

#include <optional>
#include <string>

#include "vffmount/folder_file.hpp"

namespace vffmount {

// Why nothing may be mounted at `point` (as the command line named it), in
// a message's words; nullopt where it may. A directory that holds files is
// mounted over only with `nonempty`.
std::optional<std::string> mount_point_refusal(const std::string& point, bool nonempty);

// Why the members may not be shown to other users (-o allow_other): someone
// the mode bits let read would be let read through the mount though the
// folder file keeps them out, by its access control list or a directory on
// the way to it. `path` as the command line named it.
std::optional<std::string> sharing_refusal(const FolderFile& folder, const std::string& path);

}  // namespace vffmount
