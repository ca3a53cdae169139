#pragma once
// Sources put back over the members named after them. Everything else
// stays byte for byte (the header, every entry but the replaced entries'
// offset and length, every other member's bytes where they lie), since the
// game or another tool may read bytes this format leaves undefined and
// record offsets elsewhere.

#include <functional>
#include <span>

#include "folder/folder.hpp"
#include "writer/plan.hpp"

namespace writer {

// Whether input `input` holds the very bytes that extracting `entry` gives.
using SameBytes = std::function<bool(std::size_t input, const folder::EntryFields& entry)>;

// `entries` holds entry 1 to the count, `folder_length` the folder file's
// length. A source that holds its member's bytes (as `same` tells) leaves
// its entry and data exactly as they are. With `append_all`, no member is
// put over its old bytes: each goes past everything any entry reads, as a
// change of the file where it lies needs.
Plan plan_update(std::int64_t folder_length, std::span<const folder::EntryFields> entries,
                 std::span<const Input> inputs, const SameBytes& same = {}, bool raw_names = false,
                 bool append_all = false);

}  // namespace writer
