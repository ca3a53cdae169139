#include "survey/survey.hpp"

#include "survey/lookup.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>

namespace survey {
namespace {

std::string quoted(const Member& member)
{
    return "member " + std::to_string(member.entry.number) + " (" + shown_member(member.entry.name(), member.entry.number) +
           ")";
}

void check_range(Member& member, std::int64_t file_length)
{
    const folder::Entry& entry = member.entry;
    const std::int64_t length = data_length(entry);
    if (length == 0) return;
    if (!in_range(entry.data_offset, entry.data_length)) {
        member.in_range = false;
        member.problems.push_back(
            {Severity::error, "bad_record_number",
             "its data (offset " + std::to_string(entry.data_offset) + ", length " + std::to_string(length) +
                 ") runs outside offsets 0 to 2147483646, where kelpo stops with \"Bad record number\""});
        return;
    }
    const std::int64_t end = std::int64_t{entry.data_offset} + length;
    member.past_end = static_cast<std::int32_t>(std::clamp<std::int64_t>(end - file_length, 0, length));
    if (member.past_end > 0) {
        member.problems.push_back({Severity::warning, "data_past_end",
                                   "its data runs " + std::to_string(member.past_end) +
                                       (member.past_end == 1 ? " byte" : " bytes") + " past the end of the file (read as zeros): the copy is truncated"});
    }
}

void check_name(Member& member, folder::Platform platform)
{
    const folder::FileName file = folder::file_name(member.entry.name(), platform);
    // The file name is the stored name, its end dropped: its length is all
    // there is to keep.
    member.refused = file.refused;
    member.file_name_length = static_cast<std::uint8_t>(file.name.size());
    if (member.refused) {
        member.problems.push_back({Severity::error, "refused_name", std::string(folder::explain(*member.refused))});
    } else if (!folder::is_8_3(member.file_name())) {
        member.problems.push_back({Severity::note, "not_8_3", "the name is not in 8.3 form"});
    }
}

// The hash of a key, as the tables below take it: its low 16 bits place
// the key, its high 16 bits tell most keys of one place apart.
std::uint32_t hash_of(std::string_view key)
{
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
}

// The member last put under each key: open addressing over one array of
// small slots, so that surveying a directory of 32,767 entries makes no
// allocation per entry and touches little memory. `key_of` gives the key of
// a member's index (a string or a view of one), asked for only where two
// hashes agree; indices are below 65,535, and the slots no more than 65,536,
// as a directory holds at most 32,767 entries.
template <typename KeyOf>
class LatestByKey {
public:
    LatestByKey(std::size_t count, KeyOf key_of) : slots_(std::bit_ceil(2 * count + 2)), key_of_(key_of) {}

    // The index last put under the key of `index`, whose hash is `hash`
    // (none the first time), which `index` replaces there.
    std::optional<std::uint32_t> replace(std::uint32_t index, std::uint32_t hash)
    {
        const auto tag = static_cast<std::uint16_t>(hash >> 16);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.index_after == 0) {
                slot = {tag, static_cast<std::uint16_t>(index + 1)};
                return std::nullopt;
            }
            if (slot.tag == tag && key_of_(slot.index_after - 1) == key_of_(index)) {
                return std::exchange(slot.index_after, static_cast<std::uint16_t>(index + 1)) - 1u;
            }
        }
    }

private:
    struct Slot {
        std::uint16_t tag = 0;          // the top bits of the key's hash
        std::uint16_t index_after = 0;  // the member's index + 1; 0 for a free slot
    };
    std::vector<Slot> slots_;
    KeyOf key_of_;
};

// A member's file name, and that name as Windows compares it.
struct OwnName {
    const std::vector<Member>* members;
    std::string_view operator()(std::uint32_t i) const { return (*members)[i].file_name(); }
};
struct FoldedName {
    const std::vector<Member>* members;
    std::string operator()(std::uint32_t i) const { return windows_folded((*members)[i].file_name()); }
};

// Names that become one file: the same on every system, or the same but for
// case on DOS and Windows. Each names the latest earlier member whose file
// it shares, the one whose bytes it replaces; a member that extraction
// leaves out replaces nothing. Every name is looked up by its folded form
// alone; only the members of a folded form that recurs are kept by their
// own names too, so that a directory of distinct names costs one table.
// The hashes are taken as the members are read and looked up once all are:
// the look-ups then meet a table that the members' own bytes have not
// pushed out of the processor's cache.
class Duplicates {
public:
    // `members` holds room for every member to come: they are looked at
    // where they lie.
    explicit Duplicates(std::vector<Member>& members) : members_(members)
    {
        folded_hashes_.reserve(members.capacity());
        left_out_.reserve(members.capacity());
    }

    // Member `i`, the latest read.
    void read(std::uint32_t i)
    {
        const Member& member = members_[i];
        const bool extracted = is_extracted(member);
        left_out_.push_back(!extracted);
        std::array<char, folder::entry::name.size> folded;
        folded_hashes_.push_back(extracted ? hash_of(windows_folded(member.file_name(), folded)) : 0);
    }

    // Once every member is read.
    void finish()
    {
        LatestByKey by_folded(members_.size(), FoldedName{&members_});
        std::vector<bool> kept_by_name(members_.size());
        std::optional<LatestByKey<OwnName>> by_name;
        const auto replace_by_name = [&](std::uint32_t i) {
            if (!by_name) by_name.emplace(members_.size(), OwnName{&members_});
            kept_by_name[i] = true;
            return by_name->replace(i, hash_of(members_[i].file_name()));
        };
        for (std::uint32_t i = 0; i < members_.size(); ++i) {
            if (left_out_[i]) continue;
            const std::optional<std::uint32_t> same_but_case = by_folded.replace(i, folded_hashes_[i]);
            if (!same_but_case) continue;
            // The first member of a folded form is kept by name once a
            // second comes; each later one is kept at its turn.
            if (!kept_by_name[*same_but_case]) replace_by_name(*same_but_case);
            tell(members_[i], replace_by_name(i), *same_but_case);
        }
    }

private:
    void tell(Member& member, std::optional<std::uint32_t> same, std::uint32_t same_but_case) const
    {
        if (same) {
            member.problems.push_back({Severity::warning, "duplicate_name", "the same name as " + quoted(members_[*same]),
                                       members_[*same].entry.number});
        }
        if (same_but_case != same) {
            const Member& other = members_[same_but_case];
            member.problems.push_back({Severity::warning, "duplicate_name_but_case",
                                       "the same name as " + quoted(other) + " but for case: one file on DOS",
                                       other.entry.number});
        }
    }

    std::vector<Member>& members_;
    // Beside the hashes, so that the look-ups go through a few bits a member
    // rather than the members themselves.
    std::vector<std::uint32_t> folded_hashes_;
    std::vector<bool> left_out_;
};

bool has_data(const Member& member)
{
    return member.in_range && data_length(member.entry) > 0;
}

// Members with data taken in the order of their data: of those taken, the
// one whose data ends last.
class Reach {
public:
    // The member whose data `member`'s starts inside, if any.
    const Member* take(const Member& member)
    {
        const std::int64_t start = member.entry.data_offset;
        const Member* over = reaching_ != nullptr && start < reach_ ? reaching_ : nullptr;
        const std::int64_t end = start + data_length(member.entry);
        if (reaching_ == nullptr || end > reach_) {
            reaching_ = &member;
            reach_ = end;
        }
        return over;
    }

private:
    const Member* reaching_ = nullptr;
    std::int64_t reach_ = 0;
};

void note_overlap(Member& member, const Member& over)
{
    member.problems.push_back(
        {Severity::note, "overlap", "its data overlaps that of " + quoted(over), over.entry.number});
}

// Each member whose data starts inside an earlier-starting member's data.
// Most directories list their members in the order of their data, so the
// members are taken in that order as they are read; only where one comes
// out of it are they sorted and taken again at the end. The notes come
// after every other problem of a member.
class Overlaps {
public:
    explicit Overlaps(std::vector<Member>& members) : members_(members) {}

    // Member `i`, the latest read.
    void check(std::uint32_t i)
    {
        const Member& member = members_[i];
        if (!in_order_ || !has_data(member)) return;
        if (member.entry.data_offset < last_start_) {
            in_order_ = false;
            return;
        }
        last_start_ = member.entry.data_offset;
        if (const Member* over = reach_.take(member)) found_.push_back({i, over});
    }

    // Once every member is read.
    void finish()
    {
        if (in_order_) {
            for (const auto& [i, over] : found_) note_overlap(members_[i], *over);
            return;
        }
        std::vector<Member*> by_offset;
        by_offset.reserve(members_.size());
        for (Member& member : members_) {
            if (has_data(member)) by_offset.push_back(&member);
        }
        std::stable_sort(by_offset.begin(), by_offset.end(),
                         [](const Member* a, const Member* b) { return a->entry.data_offset < b->entry.data_offset; });
        Reach reach;
        for (Member* member : by_offset) {
            if (const Member* over = reach.take(*member)) note_overlap(*member, *over);
        }
    }

private:
    struct Found {
        std::uint32_t member;
        const Member* over;
    };
    std::vector<Member>& members_;
    bool in_order_ = true;
    std::int64_t last_start_ = std::numeric_limits<std::int64_t>::min();
    Reach reach_;
    std::vector<Found> found_;
};

}  // namespace

Survey survey(folder::Reader& reader, std::int64_t length, folder::Step header_step, folder::Step directory_step,
              folder::Platform platform)
{
    Survey result;
    result.platform = platform;
    result.length = length;
    result.is_folder = reader.has_magic(header_step);
    if (!result.is_folder) {
        result.problems.push_back({Severity::error, "not_a_folder",
                                   "not a folder file: it does not begin with \"" + std::string(folder::magic_text) + "\""});
        return result;
    }
    result.count = reader.entry_count(header_step);
    if (result.count <= 0) {
        result.problems.push_back({Severity::note, "no_members",
                                   "the count is " + std::to_string(result.count) + ": no members"});
        return result;
    }
    // The entries whose first byte lies inside the file.
    const std::int32_t inside = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        (length - folder::header_size + folder::entry_size - 1) / std::int64_t{folder::entry_size}, 0, result.count));
    const std::int64_t directory_end = folder::entry_offset(result.count) + std::int64_t{folder::entry_size};
    if (directory_end > length) {
        const std::int32_t outside = result.count - inside;
        result.problems.push_back(
            {Severity::error, "directory_past_end",
             "the directory of " + std::to_string(result.count) + " entries runs past the end of the file (it ends at " +
                 std::to_string(directory_end) + ", the file at " + std::to_string(length) + "): " +
                 (outside > 0 ? counted(outside, "entry") + " outside it" : "its last entry is cut short")});
    }
    constexpr std::int32_t block = 512;  // entries a read: 16 KiB
    // Each member is judged as it is read, while it is at hand; its name is
    // looked up among the others' once all are read.
    result.members.reserve(static_cast<std::size_t>(inside));
    Duplicates duplicates(result.members);
    Overlaps overlaps(result.members);
    for (std::int32_t first = 1; first <= inside; first += block) {
        for (folder::Entry& entry : reader.entries(first, std::min(block, inside - first + 1), directory_step)) {
            Member& member = result.members.emplace_back();
            member.entry = std::move(entry);
            check_name(member, platform);
            check_range(member, length);
            const auto index = static_cast<std::uint32_t>(result.members.size() - 1);
            duplicates.read(index);
            overlaps.check(index);
        }
    }
    duplicates.finish();
    overlaps.finish();
    return result;
}

}  // namespace survey
