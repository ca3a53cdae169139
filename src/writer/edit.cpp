/*
 * Plans edits of an existing folder file as splices, which are runs of old bytes to remove with
 * the pieces that take their place, and lets pieces_of turn them into the new file's layout.
 * Splice positions are old offsets, while the offsets written into entries are new ones; Shifts
 * converts from one to the other. Deleting and adding must record every shift before follow_moves
 * rewrites the entries whose data moved. The planners gather notices, stop once the plan is
 * refused, and end in kept_or_refused with a map from old entries to new ones. The planners that
 * take a name or a chooser first settle the member numbers, then hand over to those that take
 * numbers.
 */
#include "writer/edit.hpp"

#include <algorithm>
#include <map>

#include "folder/names.hpp"
#include "survey/lookup.hpp"
#include "text/cp437.hpp"
#include "wording/wording.hpp"
#include "writer/extent.hpp"
#include "writer/keep.hpp"
#include "writer/update.hpp"

namespace writer {
namespace {

Notice error(std::string subject, std::string text) { return {Notice::Level::error, std::move(subject), std::move(text)}; }

std::string as_text(std::span<const std::byte> bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

Piece bytes_piece(std::string bytes)
{
    const auto length = static_cast<std::int64_t>(bytes.size());
    return {Piece::Source::bytes, length, std::move(bytes)};
}

// Where the old file's bytes land once runs are removed and inserted: a
// byte moves by what every change ending at or before it adds or takes.
class Shifts {
public:
    // Takes old offsets and stores where the change ends with its net effect: removing 20 bytes at
    // 100 is kept as (120, -20). Changes may be added in any order, since sorting waits for the
    // next call of moved().
    void add(std::int64_t at, std::int64_t removed, std::int64_t inserted)
    {
        changes_.emplace_back(at + removed, inserted - removed);
        sorted_ = false;
    }

    // Maps an old offset to its new one. With the changes (120, -20) and (200, +32) the totals are
    // -20 and 12, so 119 stays, 150 becomes 130 and 200 becomes 212.
    std::int64_t moved(std::int64_t offset)
    {
        if (!sorted_) sort();
        // upper_bound finds the first change that ends after the offset, so one that ends exactly
        // at it is counted: the byte right behind a removed run does move.
        const auto after = std::upper_bound(changes_.begin(), changes_.end(), offset,
                                            [](std::int64_t o, const Change& change) { return o < change.first; });
        const auto index = static_cast<std::size_t>(after - changes_.begin());
        return offset + (index == 0 ? 0 : totals_[index - 1]);
    }

private:
    using Change = std::pair<std::int64_t, std::int64_t>;  // where it ends, what it adds

    void sort()
    {
        std::sort(changes_.begin(), changes_.end());
        // The totals are built anew each time, so changes added after a call of moved() are taken
        // in as well.
        totals_.clear();
        std::int64_t total = 0;
        for (const Change& change : changes_) totals_.push_back(total += change.second);
        sorted_ = true;
    }

    std::vector<Change> changes_;
    std::vector<std::int64_t> totals_;
    bool sorted_ = true;
};

// The count is narrowed to 16 bits here without a check. plan_add compares it with max_members
// beforehand, and plan_delete can only lower it.
Splice count_splice(std::size_t count)
{
    return {folder::header::entry_count.offset, 2, {bytes_piece(as_text(folder::encode_int16(static_cast<std::int16_t>(count))))}};
}

// Takes an index from 0, while entry_field_offset wants a number from 1. Offset and length are
// rewritten together as eight bytes, the same size as before, so this splice moves nothing and
// needs no shift.
Splice fields_splice(std::size_t index, std::int64_t offset, std::int64_t length)
{
    const auto at = folder::entry_field_offset(static_cast<std::int32_t>(index + 1), folder::entry::data_offset);
    return {at, 8, {bytes_piece(entry_fields(offset, length))}};
}

// Kept entries whose data moved get their new offset.
void follow_moves(const Folder& folder, Shifts& shifts, const std::vector<bool>& skip, std::vector<Splice>& splices,
                  std::vector<Notice>& notices)
{
    for (std::size_t i = 0; i < folder.entries.size(); ++i) {
        const folder::EntryFields& entry = folder.entries[i];
        // One outside the bounds reads nothing the edit moves: it stays as it is.
        if (skip[i] || !in_bounds(entry)) continue;
        const std::int64_t offset = shifts.moved(entry.data_offset);
        // An entry whose data stays put gets no splice, so its bytes are copied over untouched.
        if (offset == entry.data_offset) continue;
        // An empty member reads nothing: it follows the others only as far as an offset goes.
        if (entry.data_length <= 0 && (offset < 0 || offset > folder::max_offset)) continue;
        // A negative length counts as zero, so that it cannot pull the end of the data back under
        // the limit. After this notice the splice is still added, but both callers return on a
        // refused plan before they use the splices.
        if (offset + std::max(entry.data_length, 0) > data_end_limit || offset < 0) {
            notices.push_back(error({}, member_label(folder.entries, i) + " would move to offset " + std::to_string(offset) +
                                            ", past the last offset a member can have"));
        }
        splices.push_back(fields_splice(i, offset, entry.data_length));
    }
}

// The runs of bytes only the deleted members read, past the directory and
// before the end of the file (past it nothing is stored to drop). A deleted
// member's run counts one, a kept member's outweighs them all.
std::vector<Extent> read_only_by(const Folder& folder, const std::vector<bool>& deleted, std::int64_t data_start)
{
    // Each extent leaves its weight at its begin and takes it back at its end, so the running sum
    // at an offset tells who reads there. Take two entries, a deleted one at 100 to 200 and a kept
    // one at 150 to 180, with a kept weight of -3: the level goes 1, -2, 1, 0, which gives the
    // runs 100 to 150 and 180 to 200.
    std::vector<std::pair<std::int64_t, std::int64_t>> marks;
    // One more than the number of entries, so even if all the others were deleted and read the
    // same byte, a single kept member holds the level below zero.
    const auto kept_weight = -static_cast<std::int64_t>(folder.entries.size() + 1);
    for (std::size_t i = 0; i < folder.entries.size(); ++i) {
        const Extent e = extent_of(folder.entries[i]);
        const Extent clipped{std::max(e.begin, data_start), std::min(e.end, folder.length)};
        if (clipped.begin >= clipped.end) continue;
        const std::int64_t weight = deleted[i] ? 1 : kept_weight;
        marks.emplace_back(clipped.begin, weight);
        marks.emplace_back(clipped.end, -weight);
    }
    std::sort(marks.begin(), marks.end());
    std::vector<Extent> runs;
    std::int64_t level = 0;
    for (std::size_t m = 0; m < marks.size();) {
        const std::int64_t at = marks[m].first;
        const bool was_dropped = level > 0;
        // Marks at one offset are applied together before the level is looked at. Deleted members
        // at 100 to 150 and 150 to 200 thus give one run of 100 to 200, and the order of equal
        // offsets after the sort does not matter.
        for (; m < marks.size() && marks[m].first == at; ++m) level += marks[m].second;
        if (!was_dropped && level > 0) runs.push_back({at, at});
        // The weights cancel out, so the level is back at zero after the last mark and no run is
        // left open.
        if (was_dropped && level <= 0) runs.back().end = at;
    }
    return runs;
}

}  // namespace

std::optional<std::int32_t> member_named(std::span<const folder::EntryFields> entries, std::string_view name,
                                         const std::string& subject, std::string_view done,
                                         std::vector<Notice>& notices, bool refused_name_ok)
{
    std::vector<std::size_t> matches;
    const std::string key = survey::member_key(name);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Several entries may share a key; they are gathered in directory order and chosen_member
        // settles which one is meant.
        if (survey::member_key(entries[i].name) == key) matches.push_back(i);
    }
    if (matches.empty()) {
        notices.push_back(error(subject, wording::names_no_member()));
        return std::nullopt;
    }
    const auto chosen = chosen_member(entries, matches, name, subject, done, notices, refused_name_ok);
    if (!chosen) return std::nullopt;
    // The choice is an index from 0, but callers work with member numbers from 1.
    return static_cast<std::int32_t>(*chosen + 1);
}

Plan plan_delete(const Folder& folder, std::span<const std::int32_t> members)
{
    Plan plan;
    if (auto refused = folder_refusal(folder)) plan.notices.push_back(std::move(*refused));
    const std::size_t count = folder.entries.size();
    // A flag for each entry rather than a list, so a number given twice deletes its member once
    // and lowers the count by one.
    std::vector<bool> deleted(count, false);
    for (const std::int32_t number : members) {
        if (number < 1 || static_cast<std::size_t>(number) > count) {
            plan.notices.push_back(error({}, "there is no member " + std::to_string(number)));
        } else {
            deleted[static_cast<std::size_t>(number - 1)] = true;
        }
    }
    if (plan.refused()) return plan;
    // Taken from the old count: the runs to drop are old offsets, and the directory still has its
    // old size there.
    const std::int64_t old_end = directory_end(count);

    std::vector<Splice> splices{count_splice(count - static_cast<std::size_t>(std::count(deleted.begin(), deleted.end(), true)))};
    Shifts shifts;
    // Dropped data and dropped entries both count as shifts. A kept member behind them moves down
    // by the sum of the two, so all of them must be recorded before follow_moves below.
    for (const Extent& run : read_only_by(folder, deleted, old_end)) {
        splices.push_back({run.begin, run.end - run.begin, {}});
        shifts.add(run.begin, run.end - run.begin, 0);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!deleted[i]) continue;
        const std::int64_t at = folder::entry_offset(static_cast<std::int32_t>(i + 1));
        splices.push_back({at, static_cast<std::int64_t>(folder::entry_size), {}});
        shifts.add(at, static_cast<std::int64_t>(folder::entry_size), 0);
        const folder::EntryFields& entry = folder.entries[i];
        // Reports the deleted member as it was, with its old number, offset and length.
        plan.placed.push_back({0, static_cast<std::int32_t>(i + 1), entry.name, entry.data_offset, entry.data_length});
    }
    follow_moves(folder, shifts, deleted, splices, plan.notices);
    if (plan.refused()) return plan;
    plan.pieces = pieces_of(std::move(splices), folder.length);
    std::vector<std::optional<Kept>> kept;
    // Maps each old index to its new one: of three members with the second deleted, the first
    // stays 0, the second has none and the third becomes 1. next advances only for kept entries.
    for (std::size_t i = 0, next = 0; i < count; ++i) kept.push_back(deleted[i] ? std::nullopt : std::optional(Kept{next++}));
    return kept_or_refused(folder, std::move(plan), kept);
}

// Overwrites the name field with one of the same size, so no byte of the file moves and neither
// Shifts nor follow_moves is needed.
Plan plan_rename(const Folder& folder, std::int32_t member, std::string_view new_name)
{
    Plan plan;
    if (auto refused = folder_refusal(folder)) plan.notices.push_back(std::move(*refused));
    const std::string subject(new_name);
    if (member < 1 || static_cast<std::size_t>(member) > folder.entries.size()) {
        plan.notices.push_back(error({}, "there is no member " + std::to_string(member)));
        // Returns at once, since everything below indexes the entries with this number.
        return plan;
    }
    const auto index = static_cast<std::size_t>(member - 1);
    const auto stored = text::to_cp437(new_name);
    if (!stored) {
        plan.notices.push_back(error(subject, "its name has a character that code page 437 lacks"));
        return plan;
    }
    const auto name = checked_member_name(*stored, subject, false, plan.notices);
    if (!name) return plan;
    for (std::size_t i = 0; i < folder.entries.size(); ++i) {
        // The member itself is left out of the comparison, so a rename that changes only the case,
        // such as readme.txt to README.TXT, does not collide with its own old name.
        if (i == index || survey::member_key(folder.entries[i].name) != survey::member_key(*name)) continue;
        plan.notices.push_back(error(subject, "is the name of " + member_label(folder.entries, i) +
                                                  std::string(one_file_because(extracted_name(folder.entries[i]), *name))));
    }
    if (plan.refused()) return plan;
    const std::int64_t at = folder::entry_field_offset(member, folder::entry::name);
    std::string field = *name;
    // The zeros overwrite the tail of a longer old name: A.TXT put over LONGNAME.TXT must not
    // leave old letters behind it. The resize cannot cut the name, as checked_member_name has
    // refused longer ones.
    field.resize(folder::entry::name.size, '\0');
    plan.pieces = pieces_of({{at, static_cast<std::int64_t>(field.size()), {bytes_piece(field)}}}, folder.length);
    const folder::EntryFields& entry = folder.entries[index];
    // A rename to the name it has is no change to it.
    const Placed::Change change = entry.name == *name ? Placed::Change::unchanged : Placed::Change::added;
    plan.placed.push_back({0, member, *name, entry.data_offset, entry.data_length, false, change});
    std::vector<std::optional<Kept>> kept;
    // Entries keep their indexes; the second value marks the one entry whose name is meant to
    // change.
    for (std::size_t i = 0; i < folder.entries.size(); ++i) kept.push_back(Kept{i, i == index});
    return kept_or_refused(folder, std::move(plan), kept);
}

namespace {

// A source of plan_add: a new member after the last entry, or the bytes of
// the member it replaces.
struct Added {
    // Empty when the source's name was refused; plan_add stops on that notice before it uses the
    // name.
    std::string name;
    std::optional<std::size_t> replaces;  // the entry, 0-based
};

// Gives one element for each input, in the same order, even where a name is refused or repeated,
// because plan_add reads added[i] beside inputs[i].
std::vector<Added> name_added(const Folder& folder, std::span<const Input> inputs, const CreateOptions& options,
                              std::vector<Notice>& notices)
{
    std::vector<Added> added;
    std::map<std::string, std::size_t> first;  // upper-cased name, input
    const EntriesByName by_name = entries_by_name(folder.entries);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (auto why = length_refusal(inputs[i].length)) notices.push_back(error(inputs[i].path, std::move(*why)));
        auto name = source_member_name(inputs[i], options, notices);
        added.push_back({name.value_or(std::string()), std::nullopt});
        if (!name) continue;
        const auto [at, fresh] = first.emplace(survey::member_key(*name), i);
        if (!fresh) {
            notices.push_back(error(inputs[i].path, "the same name as " + inputs[at->second].path +
                                                       std::string(one_file_because(added[at->second].name, *name))));
            // A repeated name is not looked up among the members, so two sources never both
            // replace one entry.
            continue;
        }
        const auto found = by_name.find(survey::member_key(*name));
        if (found == by_name.end()) continue;
        added.back().replaces = chosen_member(folder.entries, found->second, *name, inputs[i].path, "replaced", notices);
    }
    return added;
}

// How the directory grows from `old_end` to `new_end`: the room after it
// that no member reads takes the new entries, and what the room lacks moves
// every member's bytes up. Appended bytes go past everything any entry
// reads, the zeros past the end of the file included (old offsets).
struct Growth {
    std::int64_t taken;  // bytes of the room the new entries take
    std::int64_t append_at;
};

// Works in old offsets. If the directory ends at 200 and must reach 264, and the first byte read
// behind it is at 230, the entries take those 30 free bytes and the members have to move up by the
// other 34.
Growth growth_of(const Folder& folder, std::int64_t old_end, std::int64_t new_end)
{
    // Stays at this value when no member reads past the directory; the room then counts as
    // unbounded and the new entries take all they need.
    std::int64_t first_read = INT64_MAX;
    std::int64_t append_at = std::max(folder.length, old_end);
    for (const folder::EntryFields& entry : folder.entries) {
        const Extent e = extent_of(entry);
        // What lies before the directory's end, or outside the bounds, takes
        // no room after it (and the latter does not move); an empty member
        // reads nothing.
        if (e.end == e.begin || !in_bounds(entry)) continue;
        // A member that begins inside the directory but runs past its end is read from old_end on,
        // which leaves no free room at all.
        if (e.end > old_end) first_read = std::min(first_read, std::max(e.begin, old_end));
        append_at = std::max(append_at, e.end);
    }
    const std::int64_t taken = std::min(first_read - old_end, new_end - old_end);
    // Appended data must also clear the room the new entries take, which can reach beyond the old
    // end of the file.
    return {taken, std::max(append_at, old_end + taken)};
}

}  // namespace

Plan plan_add(const Folder& folder, std::span<const Input> inputs, const CreateOptions& options, const SameBytes& same)
{
    Plan plan;
    if (auto refused = folder_refusal(folder)) plan.notices.push_back(std::move(*refused));
    const std::vector<Added> added = name_added(folder, inputs, options, plan.notices);
    const std::size_t count = folder.entries.size();
    std::vector<bool> replaced(count, false);
    std::size_t fresh = 0;
    for (const Added& a : added) {
        // A source either overwrites an existing entry or adds one, so only the latter kind makes
        // the directory grow.
        if (a.replaces) replaced[*a.replaces] = true;
        else ++fresh;
    }
    const std::size_t new_count = count + fresh;
    if (static_cast<std::int64_t>(new_count) > folder::max_members) {
        plan.notices.push_back(error({}, "holds " + std::to_string(count) + " members, and " + std::to_string(fresh) +
                                             " more would pass " + std::to_string(folder::max_members) +
                                             ", the most a folder file holds (its count is a signed 16-bit number)"));
    }
    const std::int64_t old_end = directory_end(count);
    const std::int64_t new_end = directory_end(new_count);
    if (plan.refused()) return plan;

    const auto [taken, append_at] = growth_of(folder, old_end, new_end);
    Shifts shifts;
    // Without new entries the directory keeps its size, and a plan of replacements alone moves no
    // kept member.
    if (fresh > 0) shifts.add(old_end, taken, new_end - old_end);

    std::vector<Splice> splices;
    if (fresh > 0) splices.push_back(count_splice(new_count));
    const std::vector<bool> shared = shared_extents(folder.entries);
    std::vector<Piece> appended;
    std::string new_entries;
    // From here on the appended data is counted in new offsets, while the splice that inserts it
    // further down uses append_at, the old one.
    const std::int64_t appended_from = shifts.moved(append_at);
    std::int64_t next = appended_from;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::int64_t length = inputs[i].length;
        const auto& replaces = added[i].replaces;
        // An empty `same` is never called: the test comes first, and every source is then taken as
        // changed. The lengths are compared before the call, so bytes are compared only where they
        // could be equal.
        if (replaces && same && length == std::max(folder.entries[*replaces].data_length, 0) &&
            same(i, folder.entries[*replaces])) {
            // Its bytes stay, moving with the others.
            const folder::EntryFields& kept = folder.entries[*replaces];
            const std::int64_t offset = shifts.moved(kept.data_offset);
            if (offset != kept.data_offset) splices.push_back(fields_splice(*replaces, offset, kept.data_length));
            plan.placed.push_back({i, static_cast<std::int32_t>(*replaces + 1), kept.name, offset, length, false,
                                   Placed::Change::unchanged});
            continue;
        }
        std::int64_t offset = next;
        // Old bytes are overwritten only where fits_in_place allows it, given whether the extent
        // is shared; otherwise the source goes to the end and its entry is pointed there.
        const bool in_place = replaces && fits_in_place(folder.entries[*replaces], shared[*replaces], length, {0, old_end});
        if (in_place) {
            // The entry gets the new offset, but the splice below names the old one. It puts in as
            // many bytes as it takes out, so it needs no shift even when the old member was
            // longer.
            offset = shifts.moved(folder.entries[*replaces].data_offset);
            // An empty FILE takes no bytes: only its entry changes.
            if (length > 0) splices.push_back({folder.entries[*replaces].data_offset, length, {{Piece::Source::input, length, {}, i}}});
        } else {
            appended.push_back({Piece::Source::input, length, {}, i});
            next += length;
        }
        // Applies to appended data alone, since data put in place adds nothing to next. Later
        // sources would lie further on still, so the plan ends here with this one notice.
        if (!in_place && next > data_end_limit) {
            plan.notices.push_back(error(inputs[i].path, "appended at offset " + std::to_string(offset) +
                                                             ", its data would pass offset " + std::to_string(folder::max_offset) +
                                                             ", the last a member byte can have"));
            return plan;
        }
        std::int32_t number = 0;
        if (replaces) {
            number = static_cast<std::int32_t>(*replaces + 1);
            splices.push_back(fields_splice(*replaces, offset, length));
        } else {
            // The entries encoded so far give the number: with 5 members and one new entry already
            // made, the next is 5 + 1 + 1 = 7. Replacements in between do not count.
            number = static_cast<std::int32_t>(count + 1 + new_entries.size() / folder::entry_size);
            new_entries += as_text(folder::encode_entry(added[i].name, static_cast<std::int32_t>(offset),
                                                        static_cast<std::int32_t>(length)));
        }
        // A replaced member keeps the name stored in its entry, even where the source's name
        // differs in case, so that is the name reported.
        plan.placed.push_back({i, number, replaces ? folder.entries[*replaces].name : added[i].name, offset, length, !in_place,
                               replaces ? Placed::Change::replaced : Placed::Change::added});
    }
    // Skips every entry a source matched, those left unchanged included, because the loop above
    // has already written their fields where needed. Without the skip an entry could get two
    // splices.
    follow_moves(folder, shifts, replaced, splices, plan.notices);
    if (plan.refused()) return plan;
    // Removes `taken` bytes and puts in all the new entries, which is the very change recorded in
    // Shifts above.
    if (fresh > 0) splices.push_back({old_end, taken, {bytes_piece(std::move(new_entries))}});
    if (!appended.empty()) splices.push_back({append_at, 0, std::move(appended)});
    plan.pieces = pieces_of(std::move(splices), folder.length);
    std::vector<std::optional<Kept>> kept;
    // A member a FILE of the same bytes leaves as it is must read them still.
    for (const Placed& p : plan.placed) {
        // Cleared only after follow_moves, which still needed these flags to pass over the entries
        // already handled.
        if (p.change == Placed::Change::unchanged) replaced[static_cast<std::size_t>(p.number - 1)] = false;
    }
    // Old entries keep their indexes, as new ones are added behind them.
    for (std::size_t i = 0; i < count; ++i) kept.push_back(replaced[i] ? std::nullopt : std::optional(Kept{i}));
    return kept_or_refused(folder, std::move(plan), kept, true);
}

// Rebuilds the data area from nothing instead of cutting the gaps out: the old bytes are grouped
// into runs, and the runs are laid out again from the end of the directory. Members with data are
// first checked to lie wholly between that point and the end of the file.
Plan plan_compact(const Folder& folder)
{
    Plan plan;
    if (auto refused = cut_directory_refusal(folder)) plan.notices.push_back(std::move(*refused));
    const std::size_t count = folder.entries.size();
    const std::int64_t data_start = directory_end(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Extent e = extent_of(folder.entries[i]);
        const auto refuse = [&](const std::string& why) {
            plan.notices.push_back(error({}, member_label(folder.entries, i) + " " + why + "; nothing is changed"));
        };
        // An empty member reads nothing: it lies wherever the layout puts it.
        if (e.begin == e.end) continue;
        // The tests form one chain, so a member is reported for the first that applies, while the
        // loop goes on to report the other members.
        if (e.begin < 0) refuse("has a negative offset");
        else if (e.end > data_end_limit) refuse("lies past offset " + std::to_string(folder::max_offset));
        else if (e.end > folder.length) refuse("runs past the end of the folder file");
        else if (e.begin < data_start) refuse("reads bytes of the header or the directory");
    }
    if (plan.refused()) return plan;

    // Members whose bytes overlap, wholly or partly, form one run, copied
    // once, in the order of its first member in the directory.
    std::vector<std::size_t> by_offset;
    for (std::size_t i = 0; i < count; ++i) {
        if (folder.entries[i].data_length > 0) by_offset.push_back(i);
    }
    // Sorting by offset lets one pass find the overlaps, as a member can then only join the latest
    // run or begin a new one.
    std::stable_sort(by_offset.begin(), by_offset.end(), [&](std::size_t i, std::size_t j) {
        return folder.entries[i].data_offset < folder.entries[j].data_offset;
    });
    std::vector<Extent> runs;
    std::vector<std::size_t> run_of(count, 0);
    for (const std::size_t i : by_offset) {
        const Extent e = extent_of(folder.entries[i]);
        // Extents that merely touch stay apart: 100 to 150 and 150 to 200 are two runs, while 100
        // to 150 and 120 to 180 become one of 100 to 180.
        if (runs.empty() || e.begin >= runs.back().end) runs.push_back(e);
        runs.back().end = std::max(runs.back().end, e.end);
        run_of[i] = runs.size() - 1;
    }
    // -1 marks a run that has not been laid out yet; a real position is never negative.
    std::vector<std::int64_t> placed_at(runs.size(), -1);
    std::vector<Splice> splices;
    std::vector<Piece> data;
    std::int64_t cursor = data_start;
    for (std::size_t i = 0; i < count; ++i) {
        const folder::EntryFields& entry = folder.entries[i];
        // An empty member gets the current position and takes no room there. Its run_of value
        // stays at the default and is not read.
        std::int64_t offset = cursor;
        if (entry.data_length > 0) {
            const std::size_t run = run_of[i];
            // The first member in the directory that reads a run places all of it, even if that
            // member begins in the middle; later members of the run find it placed and copy
            // nothing.
            if (placed_at[run] < 0) {
                placed_at[run] = cursor;
                data.push_back({Piece::Source::folder, runs[run].end - runs[run].begin, {}, 0, runs[run].begin});
                cursor += runs[run].end - runs[run].begin;
            }
            // Keeps the distance within the run. If the run of 100 to 180 is placed at 64, its
            // member from 120 lands at 64 + 20 = 84, so shared bytes stay shared.
            offset = placed_at[run] + (entry.data_offset - runs[run].begin);
        }
        if (offset != entry.data_offset) splices.push_back(fields_splice(i, offset, entry.data_length));
        plan.placed.push_back({0, static_cast<std::int32_t>(i + 1), entry.name, offset, entry.data_length});
    }
    // Passing data_start as the length limits these pieces to the header and the directory. The
    // old data area comes in only through the runs added next, which is how the unread bytes are
    // dropped.
    plan.pieces = pieces_of(std::move(splices), data_start);
    for (Piece& piece : data) plan.pieces.push_back(std::move(piece));
    std::vector<std::optional<Kept>> kept;
    for (std::size_t i = 0; i < count; ++i) kept.push_back(Kept{i});
    return kept_or_refused(folder, std::move(plan), kept);
}

Plan plan_delete_chosen(const Folder& folder, const Chooser& choose)
{
    Choice choice = choose(folder.entries);
    Plan plan = choice.notices.empty() ? Plan{} : Plan{std::move(choice.notices), {}, {}};
    // An error from the chooser ends the edit here, before its members are looked at.
    if (plan.refused()) return plan;
    Plan deleting = plan_delete(folder, choice.members);
    // The chooser's notices go first and those of the deletion after them; the joined list then
    // replaces the one in the plan returned.
    plan.notices.insert(plan.notices.end(), deleting.notices.begin(), deleting.notices.end());
    deleting.notices = std::move(plan.notices);
    return deleting;
}

namespace {

// The member that `name` (UTF-8) means, as member_named() finds it; the
// notices are about the name.
std::optional<std::int32_t> member_named_in_utf8(std::span<const folder::EntryFields> entries, std::string_view name,
                                                 std::string_view done, std::vector<Notice>& notices,
                                                 bool refused_name_ok = false)
{
    // Notices show the name as the user gave it in UTF-8, while the search uses the code page 437
    // form.
    const std::string subject(name);
    const auto stored = text::to_cp437(name);
    if (!stored) {
        notices.push_back(error(subject, "names no member: it has a character that code page 437 lacks"));
        return std::nullopt;
    }
    return member_named(entries, *stored, subject, done, notices, refused_name_ok);
}

// The plan of a step about one member, after the notices of finding it.
Plan after_notices(std::vector<Notice> notices, Plan plan)
{
    plan.notices.insert(plan.notices.begin(), notices.begin(), notices.end());
    return plan;
}

}  // namespace

Plan plan_rename_named(const Folder& folder, std::string_view old_name, std::string_view new_name)
{
    std::vector<Notice> notices;
    // A name kelpo refuses may be renamed to one it takes: how a user mends it.
    const auto number = member_named_in_utf8(folder.entries, old_name, "renamed", notices, true);
    // A plan of notices alone: without a member there is nothing to lay out.
    if (!number) return {std::move(notices), {}, {}};
    return after_notices(std::move(notices), plan_rename(folder, *number, new_name));
}

Plan plan_delete_named(const Folder& folder, std::string_view name)
{
    std::vector<Notice> notices;
    // Leaves refused_name_ok at false, unlike the rename above.
    const auto number = member_named_in_utf8(folder.entries, name, "removed", notices);
    if (!number) return {std::move(notices), {}, {}};
    // The temporary vector lives until the whole call is done, which is as long as the span in
    // plan_delete needs it.
    return after_notices(std::move(notices), plan_delete(folder, std::vector<std::int32_t>{*number}));
}

}  // namespace writer
