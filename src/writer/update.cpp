#include "writer/update.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "folder/folder.hpp"
#include "folder/names.hpp"
#include "writer/edit.hpp"
#include "writer/extent.hpp"

namespace writer {
namespace {

struct Replacement {
    std::size_t input;
    std::size_t entry;  // 0-based
};

std::optional<Replacement> find_member(std::span<const folder::EntryFields> entries, const EntriesByName& by_name,
                                       std::span<const Input> inputs, std::size_t input, bool raw_names,
                                       std::vector<Notice>& notices)
{
    const Input& file = inputs[input];
    const auto error = [&](std::string text) {
        notices.push_back({Notice::Level::error, file.path, std::move(text)});
        return std::nullopt;
    };
    const StoredName stored = stored_name(file.path, raw_names);
    const auto& name = stored.name;
    if (stored.as_bytes) notices.push_back(taken_as_bytes(file.path));
    if (!name) return error("names no member: its name has a character that code page 437 lacks");
    const auto found = by_name.find(folder::ascii_upper_case(*name));
    if (found == by_name.end()) return error("names no member of the folder file");
    const auto chosen = chosen_member(entries, found->second, file.path, "replaced", notices);
    if (!chosen) return std::nullopt;
    return Replacement{input, *chosen};
}

// A piece written over the old folder file at `at`.
struct Patch {
    std::int64_t at;
    Piece piece;
};

Plan pieces_over(std::int64_t folder_length, std::vector<Patch> patches, std::vector<Piece> appended,
                 std::int64_t append_at)
{
    std::ranges::sort(patches, {}, &Patch::at);
    Plan plan;
    std::int64_t cursor = 0;
    const auto keep_until = [&](std::int64_t end) {
        if (end > cursor) plan.pieces.push_back({Piece::Source::folder, end - cursor, {}, 0, cursor});
        cursor = std::max(cursor, end);
    };
    for (Patch& patch : patches) {
        keep_until(patch.at);
        cursor += patch.piece.length;
        plan.pieces.push_back(std::move(patch.piece));
    }
    keep_until(folder_length);
    if (!appended.empty()) keep_until(append_at);
    for (Piece& piece : appended) plan.pieces.push_back(std::move(piece));
    return plan;
}

// A replaced entry's offset and length, rewritten with other values.
struct RewrittenFields {
    std::int64_t at;
    std::size_t input;
};

// The members left as they are must read the same bytes after the update:
// one whose data covers a rewritten entry (data over the directory) would
// change without a word, so the update is refused, naming each.
void refuse_changes_to_others(std::span<const folder::EntryFields> entries, std::span<const std::size_t> replaced_by,
                              std::span<const Input> inputs, std::vector<RewrittenFields> rewritten,
                              std::vector<Notice>& notices)
{
    std::ranges::sort(rewritten, {}, &RewrittenFields::at);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (replaced_by[i] != inputs.size()) continue;
        const Extent read = extent_of(entries[i]);
        // The first rewritten fields that end past the member's first byte.
        const auto hit = std::ranges::partition_point(rewritten, [&](const RewrittenFields& f) { return f.at + 8 <= read.begin; });
        if (hit == rewritten.end() || hit->at >= read.end) continue;
        notices.push_back({Notice::Level::error, inputs[hit->input].path,
                           "would change member " + std::to_string(i + 1) +
                               ", whose data covers the entry rewritten; nothing is changed"});
    }
}

}  // namespace

std::string extracted_name(const folder::EntryFields& entry)
{
    const auto file = folder::file_name(entry.name);
    return file.refused ? entry.name : file.name;
}

EntriesByName entries_by_name(std::span<const folder::EntryFields> entries)
{
    EntriesByName by_name;
    for (std::size_t i = 0; i < entries.size(); ++i) by_name[folder::ascii_upper_case(extracted_name(entries[i]))].push_back(i);
    return by_name;
}

std::vector<bool> shared_extents(std::span<const folder::EntryFields> entries)
{
    std::vector<std::size_t> by_begin(entries.size());
    for (std::size_t i = 0; i < by_begin.size(); ++i) by_begin[i] = i;
    std::ranges::sort(by_begin, {}, [&](std::size_t i) { return extent_of(entries[i]).begin; });
    // The latest end among the first k, and the latest of an entry other than that one's.
    struct Latest {
        std::int64_t end = INT64_MIN;
        std::size_t entry = SIZE_MAX;
        std::int64_t other_end = INT64_MIN;
    };
    std::vector<Latest> latest(by_begin.size() + 1);
    for (std::size_t k = 0; k < by_begin.size(); ++k) {
        Latest next = latest[k];
        const std::int64_t end = extent_of(entries[by_begin[k]]).end;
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
        const auto before_end = static_cast<std::size_t>(std::ranges::partition_point(by_begin, [&](std::size_t j) {
            return extent_of(entries[j]).begin < own.end;
        }) - by_begin.begin());
        const Latest& l = latest[before_end];
        shared[i] = (l.entry == i ? l.other_end : l.end) > own.begin;
    }
    return shared;
}

bool fits_in_place(const folder::EntryFields& entry, bool shared, std::int64_t length, const Extent& directory)
{
    if (length == 0) return true;
    const Extent old = extent_of(entry);
    return length <= entry.data_length && old.begin >= 0 && old.end <= data_end_limit && !old.overlaps(directory) && !shared;
}

std::string entry_fields(std::int64_t offset, std::int64_t length)
{
    static_assert(folder::entry::data_length.offset == folder::entry::data_offset.offset + 4);
    std::string bytes;
    for (const std::int64_t value : {offset, length}) {
        const auto encoded = folder::encode_int32(static_cast<std::int32_t>(value));
        bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    }
    return bytes;
}

Plan plan_update(std::int64_t folder_length, std::span<const folder::EntryFields> entries,
                 std::span<const Input> inputs, const SameBytes& same, bool raw_names, bool append_all)
{
    std::vector<Notice> notices;
    if (folder_length > data_end_limit) {
        notices.push_back({Notice::Level::error, {},
                           "the folder file is " + std::to_string(folder_length) +
                               " bytes long, past the last offset a member can have (" +
                               std::to_string(folder::max_offset) + ")"});
    }
    std::vector<Replacement> replacements;
    std::vector<std::size_t> replaced_by(entries.size(), inputs.size());
    const EntriesByName by_name = entries_by_name(entries);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (auto why = length_refusal(inputs[i].length)) {
            notices.push_back({Notice::Level::error, inputs[i].path, std::move(*why)});
        }
        const auto found = find_member(entries, by_name, inputs, i, raw_names, notices);
        if (!found) continue;
        if (const std::size_t earlier = replaced_by[found->entry]; earlier != inputs.size()) {
            notices.push_back({Notice::Level::error, inputs[i].path,
                               "names the same member as " + inputs[earlier].path + ", entry " +
                                   std::to_string(found->entry + 1)});
            continue;
        }
        replaced_by[found->entry] = i;
        replacements.push_back(*found);
    }

    const Extent directory{0, static_cast<std::int64_t>(folder::header_size + folder::entry_size * entries.size())};
    // Appended bytes go past everything any entry reads, the parts of
    // members past the end of a truncated file included, so that no other
    // member's bytes change.
    std::int64_t append_at = std::max(folder_length, directory.end);
    for (const folder::EntryFields& entry : entries) append_at = std::max(append_at, extent_of(entry).end);
    const std::int64_t first_appended = append_at;

    const std::vector<bool> shared = shared_extents(entries);
    std::vector<RewrittenFields> rewritten_fields;
    std::vector<Patch> patches;
    std::vector<Piece> appended;
    std::vector<Placed> placed;
    bool passed_the_limit = false;
    for (const Replacement& r : replacements) {
        const std::int64_t length = inputs[r.input].length;
        std::int64_t offset = entries[r.entry].data_offset;
        if (same && length == std::max(entries[r.entry].data_length, 0) && same(r.input, entries[r.entry])) {
            placed.push_back({r.input, static_cast<std::int32_t>(r.entry + 1), entries[r.entry].name, offset, length, false});
            continue;
        }
        const bool in_place =
            (length == 0 || !append_all) && fits_in_place(entries[r.entry], shared[r.entry], length, directory);
        if (in_place) {
            if (length > 0) patches.push_back({offset, {Piece::Source::input, length, {}, r.input}});
        } else {
            offset = append_at;
            append_at += length;
            if (append_at > data_end_limit && length <= folder::max_member_length && !passed_the_limit) {
                passed_the_limit = true;
                notices.push_back({Notice::Level::error, inputs[r.input].path,
                                   "appended at offset " + std::to_string(offset) + ", its data would pass offset " +
                                       std::to_string(folder::max_offset) + ", the last a member byte can have"});
            }
            if (length > 0) appended.push_back({Piece::Source::input, length, {}, r.input});
        }
        const std::int64_t fields_at = folder::entry_field_offset(static_cast<std::int32_t>(r.entry + 1), folder::entry::data_offset);
        patches.push_back({fields_at, {Piece::Source::bytes, 8, entry_fields(offset, length)}});
        if (offset != entries[r.entry].data_offset || length != entries[r.entry].data_length) {
            rewritten_fields.push_back({fields_at, r.input});
        }
        placed.push_back({r.input, static_cast<std::int32_t>(r.entry + 1), entries[r.entry].name, offset, length, !in_place});
    }
    refuse_changes_to_others(entries, replaced_by, inputs, std::move(rewritten_fields), notices);
    if (std::ranges::any_of(notices, [](const Notice& n) { return n.level == Notice::Level::error; })) {
        return {std::move(notices), {}, {}};
    }
    Plan plan = pieces_over(folder_length, std::move(patches), std::move(appended), first_appended);
    plan.notices = std::move(notices);
    plan.placed = std::move(placed);
    return plan;
}

}  // namespace writer
