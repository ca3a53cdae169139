#pragma once
// The rule every edit keeps: each member it does not name reads the same
// bytes after it as before, as extraction gives them (zeros past the end of
// the file). The planners do their own arithmetic; this reads the plan they
// made as a reader of the new folder file would, and refuses it wherever a
// member would read anything else, so that no slip of theirs reaches a disk.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "writer/plan.hpp"

namespace writer {

// What an old entry becomes in the new directory.
struct Kept {
    std::size_t entry;     // its place there, 0-based
    bool renamed = false;  // its name may differ; its bytes may not
};

// `kept` holds one element for each of the folder's entries: nullopt where
// the edit names it (replaces or removes it). The plan as it is where it
// changes none of the others; otherwise refused, with an error for each
// member it would change. With `sources_placed`, the plan's placed members
// are its sources' (an add's, an update's), and each must read its source's
// bytes as well.
Plan kept_or_refused(const Folder& folder, Plan plan, std::span<const std::optional<Kept>> kept,
                     bool sources_placed = false);

// How a notice names entry `index` (0-based): its number and its name as
// the listing shows it.
std::string member_label(std::span<const folder::EntryFields> entries, std::size_t index);

}  // namespace writer
