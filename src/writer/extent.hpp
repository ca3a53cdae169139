#pragma once
// What the plans share about the bytes a folder file's entries read.

#include <algorithm>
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

// Why no edit can be planned over the folder file as found, or nullopt: its
// directory runs past its end (what lies there is no entry), or it is longer
// than any offset reaches.
std::optional<Notice> cut_directory_refusal(const Folder& folder);
std::optional<Notice> folder_refusal(const Folder& folder);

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

// Whether an entry lies where a member can: offset and extent inside 0 to
// the last offset. Extraction refuses a member with bytes outside.
inline bool in_bounds(const folder::EntryFields& entry)
{
    const Extent e = extent_of(entry);
    return e.begin >= 0 && e.begin <= folder::max_offset && e.end <= data_end_limit;
}

inline std::int64_t directory_end(std::size_t entries)
{
    return static_cast<std::int64_t>(folder::header_size + folder::entry_size * entries);
}

// The name a member is extracted under, or its stored name where kelpo
// refuses it (so that a source can still be told which member it names).
std::string extracted_name(const folder::EntryFields& entry);

// Why two names of one member key are one file: " (ignoring case, as DOS
// does)", or where they differ in more than ASCII case, Windows' reasons.
std::string_view one_file_because(std::string_view a, std::string_view b);

// The entries under each member key (survey::member_key: the names that
// extraction writes as one file somewhere share one), in directory order:
// one look-up per source, however many there are.
using EntriesByName = std::unordered_map<std::string, std::vector<std::size_t>>;
EntriesByName entries_by_name(std::span<const folder::EntryFields> entries);

// Of the entries `matches` that one name (`wanted`, stored bytes) means (in
// directory order), those whose file on this system is its own if any are,
// and of them the last that extraction writes (the last of all where it writes none), as
// extraction leaves it on disk, with a warning that it is the one
// `done` where there are several; nullopt, with an error, where kelpo
// refuses its name, unless `refused_name_ok` (a rename mends such a name).
// The notices are about `subject`.
std::optional<std::size_t> chosen_member(std::span<const folder::EntryFields> entries, const std::vector<std::size_t>& matches,
                                         std::string_view wanted, const std::string& subject, std::string_view done,
                                         std::vector<Notice>& notices, bool refused_name_ok = false);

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

// A plan's pieces by where they start in what it writes, so that a range
// of it is found without a walk over every piece.
class Layout {
public:
    explicit Layout(const Plan& plan) : plan_(plan)
    {
        std::int64_t at = 0;
        for (const Piece& piece : plan.pieces) {
            starts_.push_back(at);
            at += piece.length;
        }
        length_ = at;
    }

    std::int64_t length() const { return length_; }

    // Calls visit(piece, offset within it, length) for each part of
    // [offset, offset + length) that a piece writes, in order.
    template <class Visit>
    void each_part(std::int64_t offset, std::int64_t length, Visit visit) const
    {
        const std::int64_t end = offset + length;
        auto i = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
        for (i = i == 0 ? 0 : i - 1; i < starts_.size() && starts_[i] < end; ++i) {
            const Piece& piece = plan_.pieces[i];
            const std::int64_t begin = std::max(starts_[i], offset);
            const std::int64_t stop = std::min(starts_[i] + piece.length, end);
            if (begin < stop) visit(piece, begin - starts_[i], stop - begin);
        }
    }

private:
    const Plan& plan_;
    std::vector<std::int64_t> starts_;
    std::int64_t length_ = 0;
};

// The folder file's header and directory as its entries' fields give them,
// the bytes the format leaves undefined as zeros.
std::string directory_image(const Folder& folder);

}  // namespace writer
