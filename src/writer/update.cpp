#include "writer/update.hpp"

#include <algorithm>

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

std::optional<Replacement> find_member(std::span<const folder::EntryFields> entries, std::span<const Input> inputs,
                                       std::size_t input, std::vector<Notice>& notices)
{
    const Input& file = inputs[input];
    const auto error = [&](std::string text) {
        notices.push_back({Notice::Level::error, file.path, std::move(text)});
        return std::nullopt;
    };
    const auto name = stored_name(file.path);
    if (!name) return error("names no member: its name has a character that code page 437 lacks");
    const auto number = member_named(entries, *name, file.path, "replaced", notices);
    if (!number) return std::nullopt;
    return Replacement{input, static_cast<std::size_t>(*number - 1)};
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

}  // namespace

std::string extracted_name(const folder::EntryFields& entry)
{
    const auto file = folder::file_name(entry.name);
    return file.refused ? entry.name : file.name;
}

bool fits_in_place(std::span<const folder::EntryFields> entries, std::size_t replaced, std::int64_t length,
                   const Extent& directory)
{
    if (length == 0) return true;
    const folder::EntryFields& entry = entries[replaced];
    const Extent old = extent_of(entry);
    if (length > entry.data_length || old.begin < 0 || old.end > data_end_limit || old.overlaps(directory)) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != replaced && extent_of(entries[i]).overlaps(old)) return false;
    }
    return true;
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
                 std::span<const Input> inputs)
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
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (auto why = length_refusal(inputs[i].length)) {
            notices.push_back({Notice::Level::error, inputs[i].path, std::move(*why)});
        }
        const auto found = find_member(entries, inputs, i, notices);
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

    std::vector<Patch> patches;
    std::vector<Piece> appended;
    std::vector<Placed> placed;
    bool passed_the_limit = false;
    for (const Replacement& r : replacements) {
        const std::int64_t length = inputs[r.input].length;
        std::int64_t offset = entries[r.entry].data_offset;
        const bool in_place = fits_in_place(entries, r.entry, length, directory);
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
        placed.push_back({r.input, static_cast<std::int32_t>(r.entry + 1), entries[r.entry].name, offset, length, !in_place});
    }
    if (std::ranges::any_of(notices, [](const Notice& n) { return n.level == Notice::Level::error; })) {
        return {std::move(notices), {}, {}};
    }
    Plan plan = pieces_over(folder_length, std::move(patches), std::move(appended), first_appended);
    plan.notices = std::move(notices);
    plan.placed = std::move(placed);
    return plan;
}

}  // namespace writer
