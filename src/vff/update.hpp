#pragma once
// vff -u: FILEs put back over the members named after them. Everything else
// stays byte for byte (the header, every entry but the replaced entries'
// offset and length, every other member's bytes where they lie), since the
// game or another tool may read bytes this format leaves undefined and
// record offsets elsewhere.

#include <span>

#include "vff/write_plan.hpp"

namespace vff {

// An entry of the folder file as read.
struct StoredEntry {
    std::string name;  // the name field's bytes before the first zero
    std::int32_t data_offset;
    std::int32_t data_length;
};

// `entries` holds entry 1 to the count, `folder_length` the folder file's
// length. With `append_all`, no member is put over its old bytes: each goes
// past everything any entry reads, as a change of the file where it lies
// needs.
Plan plan_update(std::int64_t folder_length, std::span<const StoredEntry> entries, std::span<const Input> inputs,
                 bool append_all = false);

}  // namespace vff
