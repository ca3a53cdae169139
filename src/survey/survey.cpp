#include "survey/survey.hpp"

#include "survey/lookup.hpp"

#include <algorithm>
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
    return "member " + std::to_string(member.entry.number) + " (" + shown_member(member.entry.name, member.entry.number) +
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
    member.past_end = std::clamp<std::int64_t>(end - file_length, 0, length);
    if (member.past_end > 0) {
        member.problems.push_back({Severity::warning, "data_past_end",
                                   "its data runs " + std::to_string(member.past_end) +
                                       (member.past_end == 1 ? " byte" : " bytes") + " past the end of the file (read as zeros): the copy is truncated"});
    }
}

void check_name(Member& member, folder::Platform platform)
{
    member.file = folder::file_name(member.entry.name, platform);
    if (member.file.refused) {
        member.problems.push_back({Severity::error, "refused_name", std::string(folder::explain(*member.file.refused))});
    } else if (!folder::is_8_3(member.file.name)) {
        member.problems.push_back({Severity::note, "not_8_3", "the name is not in 8.3 form"});
    }
}

// The member last put under each key: open addressing over one array of
// small slots, so that surveying a directory of 32,767 entries makes no
// allocation per entry and touches little memory. `key_of` gives the key of
// a member's index (a string or a view of one); indices are below 65,535, as
// a directory holds at most 32,767 entries.
template <typename KeyOf>
class LatestByKey {
public:
    LatestByKey(std::size_t count, KeyOf key_of) : slots_(std::bit_ceil(2 * count + 2)), key_of_(key_of) {}

    // The index last put under the key of `index` (none the first time),
    // which `index` replaces there.
    std::optional<std::uint32_t> replace(std::uint32_t index)
    {
        const auto key = key_of_(index);
        const std::size_t hash = std::hash<std::string_view>{}(std::string_view(key));
        const auto tag = static_cast<std::uint16_t>(hash >> (std::numeric_limits<std::size_t>::digits - 16));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.index_after == 0) {
                slot = {tag, static_cast<std::uint16_t>(index + 1)};
                return std::nullopt;
            }
            if (slot.tag == tag && key_of_(slot.index_after - 1) == key) {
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

// Names that become one file: the same on every system, or the same but for
// case on DOS and Windows. Each names the latest earlier member whose file
// it shares, the one whose bytes it replaces; a member that extraction
// leaves out replaces nothing.
void check_duplicates(std::vector<Member>& members)
{
    LatestByKey last_by_name(members.size(), [&](std::uint32_t i) { return std::string_view(members[i].file.name); });
    LatestByKey last_by_folded(members.size(), [&](std::uint32_t i) { return windows_folded(members[i].file.name); });
    for (std::uint32_t i = 0; i < members.size(); ++i) {
        Member& member = members[i];
        if (!is_extracted(member)) continue;
        const std::optional<std::uint32_t> same = last_by_name.replace(i);
        const std::optional<std::uint32_t> same_but_case = last_by_folded.replace(i);
        if (same) {
            member.problems.push_back({Severity::warning, "duplicate_name", "the same name as " + quoted(members[*same]),
                                       members[*same].entry.number});
        }
        if (same_but_case && same_but_case != same) {
            const Member& other = members[*same_but_case];
            member.problems.push_back({Severity::warning, "duplicate_name_but_case",
                                       "the same name as " + quoted(other) + " but for case: one file on DOS",
                                       other.entry.number});
        }
    }
}

// Each member whose data starts inside an earlier-starting member's data.
void check_overlaps(std::vector<Member>& members)
{
    std::vector<Member*> by_offset;
    by_offset.reserve(members.size());
    for (Member& member : members) {
        if (member.in_range && data_length(member.entry) > 0) by_offset.push_back(&member);
    }
    // Most directories list their members in the order of their data.
    const auto earlier = [](const Member* a, const Member* b) { return a->entry.data_offset < b->entry.data_offset; };
    if (!std::is_sorted(by_offset.begin(), by_offset.end(), earlier)) {
        std::stable_sort(by_offset.begin(), by_offset.end(), earlier);
    }
    const Member* reaching = nullptr;  // of those seen, the one whose data ends last
    std::int64_t reach = 0;
    for (Member* member : by_offset) {
        const std::int64_t start = member->entry.data_offset;
        if (reaching != nullptr && start < reach) {
            member->problems.push_back({Severity::note, "overlap", "its data overlaps that of " + quoted(*reaching),
                                        reaching->entry.number});
        }
        const std::int64_t end = start + data_length(member->entry);
        if (reaching == nullptr || end > reach) {
            reaching = member;
            reach = end;
        }
    }
}

}  // namespace

std::int64_t data_length(const folder::Entry& entry)
{
    return std::max<std::int64_t>(entry.data_length, 0);
}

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
    result.members.reserve(static_cast<std::size_t>(inside));
    for (std::int32_t first = 1; first <= inside; first += block) {
        for (folder::Entry& entry : reader.entries(first, std::min(block, inside - first + 1), directory_step)) {
            Member& member = result.members.emplace_back();
            member.entry = std::move(entry);
            check_name(member, platform);
            check_range(member, length);
        }
    }
    check_duplicates(result.members);
    check_overlaps(result.members);
    return result;
}

}  // namespace survey
