/*
 * Turns a set of sources into a plan of changes to the old folder file's bytes, reading sources
 * only through the caller's `same`. plan_update first tries to match each source to one entry
 * through find_member, then settles for each pair whether the member stays, is written over its
 * old bytes or goes past the end. Those choices become splices, which pieces_of makes into the
 * plan's pieces. Errors from both passes are gathered before the plan is given up, so that one run
 * reports them together.
 */
#include "writer/update.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "folder/folder.hpp"
#include "folder/names.hpp"
#include "survey/lookup.hpp"
#include "wording/wording.hpp"
#include "writer/extent.hpp"
#include "writer/keep.hpp"

namespace writer {
namespace {

struct Replacement {
    std::size_t input;
    std::size_t entry;  // 0-based
};

// Looks the source up by the key of its stored name, and leaves the choice among the entries under
// that key to chosen_member. On nullopt the caller passes over the source; what was found wrong
// goes into `notices`.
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
    const auto found = by_name.find(survey::member_key(*name));
    if (found == by_name.end()) return error(wording::names_no_member_to_update());
    const auto chosen = chosen_member(entries, found->second, *name, file.path, "replaced", notices);
    if (!chosen) return std::nullopt;
    return Replacement{input, *chosen};
}

}  // namespace

Plan plan_update(std::int64_t folder_length, std::span<const folder::EntryFields> entries,
                 std::span<const Input> inputs, const SameBytes& same, bool raw_names, bool append_all)
{
    std::vector<Notice> notices;
    const Folder folder{folder_length, entries};
    if (auto refused = folder_refusal(folder)) notices.push_back(std::move(*refused));
    std::vector<Replacement> replacements;
    // By entry: the input that replaces it, or inputs.size() where none does, which no input's
    // index can equal.
    std::vector<std::size_t> replaced_by(entries.size(), inputs.size());
    const EntriesByName by_name = entries_by_name(entries);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // A source refused for its length is still looked up, so that a bad name or a clash shows
        // in the same run.
        if (auto why = length_refusal(inputs[i].length)) {
            notices.push_back({Notice::Level::error, inputs[i].path, std::move(*why)});
        }
        const auto found = find_member(entries, by_name, inputs, i, raw_names, notices);
        if (!found) continue;
        // The first source to name an entry keeps it; a second would write the same entry's fields
        // again.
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
    // An empty member reads nothing, and one outside the bounds nothing kelpo reaches.
    for (const folder::EntryFields& entry : entries) {
        const Extent e = extent_of(entry);
        if (e.end > e.begin && in_bounds(entry)) append_at = std::max(append_at, e.end);
    }
    // Kept apart, as append_at moves on with each appended member: from 1000, members of 300 and
    // 50 bytes get offsets 1000 and 1300.
    const std::int64_t first_appended = append_at;

    const std::vector<bool> shared = shared_extents(entries);
    std::vector<Splice> splices;
    std::vector<Piece> appended;
    std::vector<Placed> placed;
    bool passed_the_limit = false;
    for (const Replacement& r : replacements) {
        const std::int64_t length = inputs[r.input].length;
        std::int64_t offset = entries[r.entry].data_offset;
        // A negative length in an entry counts as 0, so an empty source matches it. `same` may be
        // unset, and is asked only where the lengths agree.
        if (same && length == std::max(entries[r.entry].data_length, 0) && same(r.input, entries[r.entry])) {
            placed.push_back({r.input, static_cast<std::int32_t>(r.entry + 1), entries[r.entry].name, offset, length, false,
                              Placed::Change::unchanged});
            continue;
        }
        // An empty source has no bytes to write over the old ones, so append_all does not rule it
        // out here.
        const bool in_place =
            (length == 0 || !append_all) && fits_in_place(entries[r.entry], shared[r.entry], length, directory);
        if (in_place) {
            if (length > 0) splices.push_back({offset, length, {{Piece::Source::input, length, {}, r.input}}});
        } else {
            offset = append_at;
            append_at += length;
            // Reported once, for the first source to pass the limit: append_at never shrinks, so
            // later ones would pass it too.
            if (append_at > data_end_limit && length <= folder::max_member_length && !passed_the_limit) {
                passed_the_limit = true;
                notices.push_back({Notice::Level::error, inputs[r.input].path,
                                   "appended at offset " + std::to_string(offset) + ", its data would pass offset " +
                                       std::to_string(folder::max_offset) + ", the last a member byte can have"});
            }
            if (length > 0) appended.push_back({Piece::Source::input, length, {}, r.input});
        }
        const std::int64_t fields_at = folder::entry_field_offset(static_cast<std::int32_t>(r.entry + 1), folder::entry::data_offset);
        // Offset and length share one piece of 8 bytes, so that a change in place can write both
        // at once and no reader meets a new offset with an old length.
        splices.push_back({fields_at, 8, {{Piece::Source::bytes, 8, entry_fields(offset, length)}}});
        placed.push_back({r.input, static_cast<std::int32_t>(r.entry + 1), entries[r.entry].name, offset, length, !in_place,
                          Placed::Change::replaced});
    }
    if (std::any_of(notices.begin(), notices.end(), [](const Notice& n) { return n.level == Notice::Level::error; })) {
        return {std::move(notices), {}, {}};
    }
    // Replaces 0 bytes, so it only inserts. The pieces must stay in the order in which the loop
    // gave out offsets, or the entries would point at each other's data.
    if (!appended.empty()) splices.push_back({first_appended, 0, std::move(appended)});
    Plan plan;
    plan.pieces = pieces_of(std::move(splices), folder_length);
    plan.notices = std::move(notices);
    plan.placed = std::move(placed);
    std::vector<std::optional<Kept>> kept;
    // A member a FILE of the same bytes leaves as it is must read them still.
    for (const Placed& p : plan.placed) {
        if (p.change == Placed::Change::unchanged) replaced_by[static_cast<std::size_t>(p.number - 1)] = inputs.size();
    }
    // nullopt stands for an entry whose member is replaced; the others are handed on as members to
    // be kept.
    for (std::size_t i = 0; i < entries.size(); ++i) kept.push_back(replaced_by[i] == inputs.size() ? std::optional(Kept{i}) : std::nullopt);
    return kept_or_refused(folder, std::move(plan), kept, true);
}

}  // namespace writer
