#pragma once
// What the plans share about the bytes a folder file's entries read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "folder/folder.hpp"
#include "writer/plan.hpp"

namespace writer {

inline constexpr std::int64_t data_end_limit = folder::max_offset + 1;

// Bytes [begin, end) of the folder file that something reads.
struct Extent {
    std::int64_t begin;
    std::int64_t end;
    bool overlaps(const Extent& other) const { return begin < other.end && other.begin < end; }
};

// One change of the old folder file: `removed` bytes from `at` on give way
// to `pieces`. The removed runs of one plan never overlap.
struct Splice {
    std::int64_t at;
    std::int64_t removed;
    std::vector<Piece> pieces;
};

// The old file up to `end` with the splices made, as pieces; a splice past
// `end` keeps the zeros before it (past the end of a file).
std::vector<Piece> pieces_of(std::vector<Splice> splices, std::int64_t end);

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

// The entries under each extracted name, ASCII case ignored as DOS did, in
// directory order: one look-up per source, however many there are.
using EntriesByName = std::unordered_map<std::string, std::vector<std::size_t>>;
EntriesByName entries_by_name(std::span<const folder::EntryFields> entries);

// Of the entries `matches` that one name means (in directory order), the
// last, as extraction leaves it on disk, with a warning that it is the one
// `done` where there are several; nullopt, with an error, where kelpo
// refuses its name. The notices are about `subject`.
std::optional<std::size_t> chosen_member(std::span<const folder::EntryFields> entries, const std::vector<std::size_t>& matches,
                                         const std::string& subject, std::string_view done, std::vector<Notice>& notices);

// The data offset and data length fields, back to back as in an entry.
std::string entry_fields(std::int64_t offset, std::int64_t length);

// For each entry, whether another entry's extent overlaps its own: another
// begins before it ends and ends after it begins. The entries sorted by where
// they begin, the two latest ends among the first k tell it for each, so that
// any number of entries take time in n log n.
std::vector<bool> shared_extents(std::span<const folder::EntryFields> entries);

// The replaced member's old extent takes `length` new bytes when they fit
// and nothing else (`shared`: as shared_extents tells) reads any of it.
bool fits_in_place(const folder::EntryFields& entry, bool shared, std::int64_t length, const Extent& directory);

}  // namespace writer
