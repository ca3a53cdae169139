#pragma once
// What the plans share about the bytes a folder file's entries read.

#include <cstdint>
#include <span>
#include <string>

#include "folder/folder.hpp"

namespace writer {

inline constexpr std::int64_t data_end_limit = folder::max_offset + 1;

// Bytes [begin, end) of the folder file that something reads.
struct Extent {
    std::int64_t begin;
    std::int64_t end;
    bool overlaps(const Extent& other) const { return begin < other.end && other.begin < end; }
};

// A negative length reads nothing, as an empty member.
inline Extent extent_of(const folder::EntryFields& entry)
{
    return {entry.data_offset, entry.data_offset + std::int64_t{entry.data_length > 0 ? entry.data_length : 0}};
}

inline std::int64_t directory_end(std::size_t entries)
{
    return static_cast<std::int64_t>(folder::header_size + folder::entry_size * entries);
}

// The name a member is extracted under, or its stored name where kelpo
// refuses it (so that a source can still be told which member it names).
std::string extracted_name(const folder::EntryFields& entry);

// The data offset and data length fields, back to back as in an entry.
std::string entry_fields(std::int64_t offset, std::int64_t length);

// The replaced member's old extent takes `length` new bytes when they fit
// and nothing else reads any of it.
bool fits_in_place(std::span<const folder::EntryFields> entries, std::size_t replaced, std::int64_t length,
                   const Extent& directory);

}  // namespace writer
