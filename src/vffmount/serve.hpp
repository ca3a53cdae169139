#pragma once
// The mount itself: made at the mount point, served until it is unmounted,
// in the background unless asked to stay.

#include "vffmount/filesystem.hpp"
#include "vffmount/options.hpp"

namespace vffmount {

// The exit status: 2 when no mount could be made, else the report's once
// the mount has ended.
int serve(const Options& options, Mounted& mounted);

}  // namespace vffmount
