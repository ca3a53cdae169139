#include "survey/survey.hpp"

#include "survey/lookup.hpp"

#include <algorithm>
#include <unordered_map>
#include <numeric>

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

// Names that become one file: the same on every system, or the same but for
// case on DOS and Windows. Each names the latest earlier member whose file
// it shares, the one whose bytes it replaces; a member that extraction
// leaves out replaces nothing.
void check_duplicates(std::vector<Member>& members)
{
    std::unordered_map<std::string, const Member*> last_by_name;
    std::unordered_map<std::string, const Member*> last_by_folded;
    last_by_name.reserve(members.size());
    last_by_folded.reserve(members.size());
    const auto latest = [](const auto& map, const std::string& key) -> const Member* {
        const auto at = map.find(key);
        return at == map.end() ? nullptr : at->second;
    };
    for (Member& member : members) {
        if (!is_extracted(member)) continue;
        const std::string folded = windows_folded(member.file.name);
        const Member* same = latest(last_by_name, member.file.name);
        const Member* same_but_case = latest(last_by_folded, folded);
        if (same != nullptr) {
            member.problems.push_back({Severity::warning, "duplicate_name", "the same name as " + quoted(*same),
                                       same->entry.number});
        }
        if (same_but_case != nullptr && same_but_case != same) {
            member.problems.push_back({Severity::warning, "duplicate_name_but_case",
                                       "the same name as " + quoted(*same_but_case) + " but for case: one file on DOS",
                                       same_but_case->entry.number});
        }
        last_by_name[member.file.name] = &member;
        last_by_folded[folded] = &member;
    }
}

// Each member whose data starts inside an earlier-starting member's data.
void check_overlaps(std::vector<Member>& members)
{
    std::vector<Member*> by_offset;
    for (Member& member : members) {
        if (member.in_range && data_length(member.entry) > 0) by_offset.push_back(&member);
    }
    std::stable_sort(by_offset.begin(), by_offset.end(),
                     [](const Member* a, const Member* b) { return a->entry.data_offset < b->entry.data_offset; });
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
    const std::int64_t directory_end = folder::entry_offset(result.count) + std::int64_t{folder::entry_size};
    if (directory_end > length) {
        const std::int64_t inside = std::max<std::int64_t>(0, (length - folder::header_size + folder::entry_size - 1) /
                                                                  std::int64_t{folder::entry_size});
        const std::int64_t outside = result.count - std::min<std::int64_t>(inside, result.count);
        result.problems.push_back(
            {Severity::error, "directory_past_end",
             "the directory of " + std::to_string(result.count) + " entries runs past the end of the file (it ends at " +
                 std::to_string(directory_end) + ", the file at " + std::to_string(length) + "): " +
                 (outside > 0 ? counted(outside, "entry") + " outside it" : "its last entry is cut short")});
    }
    result.members.reserve(static_cast<std::size_t>(result.count));
    for (std::int32_t number = 1; number <= result.count; ++number) {
        if (folder::entry_offset(number) >= length) break;
        Member member;
        member.entry = reader.entry(number, directory_step);
        check_name(member, platform);
        check_range(member, length);
        result.members.push_back(std::move(member));
    }
    check_duplicates(result.members);
    check_overlaps(result.members);
    return result;
}

}  // namespace survey
