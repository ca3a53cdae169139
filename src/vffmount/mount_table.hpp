#pragma once
// The system's table of mounts, as this process sees them, and what
// vffmount asks of it: whether a directory is a mount point already, and
// which device number a mount has.

#include <optional>
#include <string>
#include <string_view>

namespace vffmount {

struct MountEntry {
    std::string device;  // "MAJOR:MINOR", the name of its entry under /sys/class/bdi
    std::string point;   // absolute, as the kernel gives it
};

// The last mount made at the absolute path `point`, or nullopt.
std::optional<MountEntry> mount_at(std::string_view point);

}  // namespace vffmount
