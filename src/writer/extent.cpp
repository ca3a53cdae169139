/*
 * Does the byte arithmetic and member look-up that the plans share. Two checks tell whether a
 * folder file can be edited at all, pieces_of turns changes of the old file into an ordered list
 * of pieces, and shared_extents with fits_in_place tells whether a member's old bytes may be
 * overwritten. The functions keep no state; ranges are half-open and counted in 64 bits, and
 * refusals come back as notices.
 */
#include "writer/extent.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "folder/names.hpp"
#include "survey/lookup.hpp"
#include "wording/wording.hpp"

namespace writer {

std::optional<Notice> cut_directory_refusal(const Folder& folder)
{
    // No folder file yet (a sequence that makes one plans over none).
    if (folder.length == 0 && folder.entries.empty()) return std::nullopt;
    const std::int64_t end = directory_end(folder.entries.size());
    // A directory that ends exactly where the file does is whole, as in a folder file without any
    // member data.
    if (end <= folder.length) return std::nullopt;
    return Notice{Notice::Level::error, {},
                  "the directory of " + std::to_string(folder.entries.size()) +
                      (folder.entries.size() == 1 ? " entry" : " entries") + " runs past the end of the file (it ends at " +
                      std::to_string(end) + ", the file at " + std::to_string(folder.length) + "); nothing is changed"};
}

std::optional<Notice> folder_refusal(const Folder& folder)
{
    if (auto cut = cut_directory_refusal(folder)) return cut;
    // The limit is one past the last offset, so a file of exactly that length passes: its last
    // byte lies at max_offset.
    if (folder.length <= data_end_limit) return std::nullopt;
    return Notice{Notice::Level::error, {},
                  "the folder file is " + std::to_string(folder.length) +
                      " bytes long, past the last offset a member can have (" + std::to_string(folder::max_offset) + ")"};
}

// With `end` 100 and one splice at 40 that removes 10 bytes for a piece of 25, the result is old
// bytes 0 to 40, the 25 new ones and old bytes 50 to 100, 115 in all.
std::vector<Piece> pieces_of(std::vector<Splice> splices, std::int64_t end)
{
    // An insertion goes before a change that starts where it does.
    std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
        // Were the removal first, the inserted bytes would land after its replacement. The stable
        // sort keeps insertions at one offset in the order given.
        return a.at != b.at ? a.at < b.at : a.removed < b.removed;
    });
    std::vector<Piece> pieces;
    std::int64_t cursor = 0;
    const auto keep_until = [&](std::int64_t until) {
        if (until > cursor) pieces.push_back({Piece::Source::folder, until - cursor, {}, 0, cursor});
        // The cursor is the first old byte not yet kept or removed. It must not move back, or old
        // bytes would be written twice.
        cursor = std::max(cursor, until);
    };
    for (Splice& splice : splices) {
        keep_until(splice.at);
        for (Piece& piece : splice.pieces) {
            if (piece.length > 0) pieces.push_back(std::move(piece));
        }
        cursor = std::max(cursor, splice.at + splice.removed);
    }
    keep_until(end);
    return pieces;
}

std::string extracted_name(const folder::EntryFields& entry)
{
    const auto file = folder::file_name(entry.name);
    return file.refused ? entry.name : file.name;
}

std::string_view one_file_because(std::string_view a, std::string_view b)
{
    // Just ASCII case is compared here, so both names must already be known to share a member key.
    if (folder::equal_ignoring_ascii_case(a, b)) return " (ignoring case, as DOS does)";
    return " (one file on Windows, which ignores case and drops trailing dots)";
}

EntriesByName entries_by_name(std::span<const folder::EntryFields> entries)
{
    EntriesByName by_name;
    for (std::size_t i = 0; i < entries.size(); ++i) by_name[survey::member_key(entries[i].name)].push_back(i);
    return by_name;
}

std::vector<bool> shared_extents(std::span<const folder::EntryFields> entries)
{
    // Take A [0,10), B [5,8) and C [10,20). Two entries begin before A ends, and the latest end
    // among them is A's own, so B's 8 is used: 8 > 0, shared. For B it is A's 10 > 5, shared. For
    // C it is 10 again, not past 10, so C is not shared.
    std::vector<std::size_t> by_begin(entries.size());
    for (std::size_t i = 0; i < by_begin.size(); ++i) by_begin[i] = i;
    std::sort(by_begin.begin(), by_begin.end(),
              [&](std::size_t i, std::size_t j) { return extent_of(entries[i]).begin < extent_of(entries[j]).begin; });
    // The latest end among the first k, and the latest of an entry other than that one's.
    struct Latest {
        std::int64_t end = INT64_MIN;
        std::size_t entry = SIZE_MAX;
        std::int64_t other_end = INT64_MIN;
    };
    // Slot k covers the first k entries in sorted order. Slot 0 covers none, and its minimum
    // values make the final comparison false.
    std::vector<Latest> latest(by_begin.size() + 1);
    for (std::size_t k = 0; k < by_begin.size(); ++k) {
        Latest next = latest[k];
        const std::int64_t end = extent_of(entries[by_begin[k]]).end;
        // On a tie the earlier entry stays and the equal end goes to other_end, so two entries
        // with the same end still see each other.
        if (end > next.end) {
            next.other_end = next.end;
            next.end = end;
            next.entry = by_begin[k];
        } else {
            next.other_end = std::max(next.other_end, end);
        }
        latest[k + 1] = next;
    }
    std::vector<bool> shared(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Extent own = extent_of(entries[i]);
        const auto before_end = static_cast<std::size_t>(std::partition_point(by_begin.begin(), by_begin.end(), [&](std::size_t j) {
            return extent_of(entries[j]).begin < own.end;
        }) - by_begin.begin());
        const Latest& l = latest[before_end];
        shared[i] = (l.entry == i ? l.other_end : l.end) > own.begin;
    }
    return shared;
}

bool fits_in_place(const folder::EntryFields& entry, bool shared, std::int64_t length, const Extent& directory)
{
    // An empty member reads no bytes, so the old extent's place and sharing don't matter.
    if (length == 0) return true;
    const Extent old = extent_of(entry);
    return length <= entry.data_length && old.begin >= 0 && old.end <= data_end_limit && !old.overlaps(directory) && !shared;
}

std::string entry_fields(std::int64_t offset, std::int64_t length)
{
    // The two fields are returned as one run of bytes, which is right only while they are
    // neighbours in an entry.
    static_assert(folder::entry::data_length.offset == folder::entry::data_offset.offset + 4);
    std::string bytes;
    for (const std::int64_t value : {offset, length}) {
        // The cast narrows to 32 bits, so both values must be brought into that range before the
        // call.
        const auto encoded = folder::encode_int32(static_cast<std::int32_t>(value));
        bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    }
    return bytes;
}

std::optional<std::size_t> chosen_member(std::span<const folder::EntryFields> entries, const std::vector<std::size_t>& all,
                                         std::string_view wanted, const std::string& subject, std::string_view done,
                                         std::vector<Notice>& notices, bool refused_name_ok)
{
    const std::vector<std::size_t> matches = survey::same_file_matches(entries, all, wanted);
    const std::size_t chosen = survey::member_left_in_file(entries, matches);
    if (matches.size() > 1) {
        notices.push_back({Notice::Level::warning, subject,
                           wording::several_members_named(matches.size(), static_cast<std::int32_t>(chosen + 1), done)});
    }
    // Only the chosen entry's name is tested; a refused name among the other matches does not stop
    // the edit. The warning above stays in the notices even when this error follows.
    if (const auto refused = folder::file_name(entries[chosen].name).refused; refused && !refused_name_ok) {
        notices.push_back({Notice::Level::error, subject, wording::names_refused_member(static_cast<std::int32_t>(chosen + 1), *refused)});
        return std::nullopt;
    }
    return chosen;
}

std::string directory_image(const Folder& folder)
{
    const auto append = [](std::string& to, std::span<const std::byte> bytes) {
        to.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    std::string image;
    // The count is stored as a signed 16-bit number, so the entries must number no more than it
    // can hold. Header and entries follow without gaps, so an offset in the image is the same
    // offset in the file.
    append(image, folder::encode_header(static_cast<std::int16_t>(folder.entries.size())));
    for (const folder::EntryFields& entry : folder.entries) {
        append(image, folder::encode_entry(entry.name, entry.data_offset, entry.data_length));
    }
    return image;
}

}  // namespace writer
