#pragma once
// Sources put back over the members named after them. Everything else
// stays byte for byte (the header, every entry but the replaced entries'
// offset and length, every other member's bytes where they lie), since the
// game or another tool may read bytes this format leaves undefined and
// record offsets elsewhere.

#include <span>

#include "folder/folder.hpp"
#include "writer/plan.hpp"

namespace writer {

// `entries` holds entry 1 to the count, `folder_length` the folder file's length.
Plan plan_update(std::int64_t folder_length, std::span<const folder::EntryFields> entries,
                 std::span<const Input> inputs);

}  // namespace writer
