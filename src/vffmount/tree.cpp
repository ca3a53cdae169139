#include "vffmount/tree.hpp"

#include <algorithm>

#include "folder/names.hpp"
#include "survey/output_name.hpp"

namespace vffmount {
namespace {

// The member as messages name it: its name as the DOS screen showed it, or
// its number where it has none.
std::string shown_member(const vff_entry& entry, std::uint32_t index)
{
    if (entry.name_length == 0) return "member " + std::to_string(index + 1);
    return entry.name_utf8;
}

// Every data byte lies within the offsets kelpo can seek to; extraction
// leaves any other member out.
bool in_range(const vff_entry& entry)
{
    if (entry.data_length <= 0) return true;
    return entry.data_offset >= 0 && std::int64_t{entry.data_offset} + entry.data_length - 1 <= VFF_MAX_OFFSET;
}

std::int64_t past_end(const vff_entry& entry, std::int64_t length)
{
    if (entry.data_length <= 0) return 0;
    return std::clamp<std::int64_t>(std::int64_t{entry.data_offset} + entry.data_length - length, 0, entry.data_length);
}

}  // namespace

Tree::Tree(const vff_folder* folder, std::uint32_t entries, std::int64_t length, NameOptions names, Report& report)
{
    std::unordered_map<std::string, std::size_t> slot_of_name;  // into files_, before the names settle
    std::vector<ShownFile> files;
    for (std::uint32_t index = 0; index < entries; ++index) {
        vff_entry entry;
        vff_entry_at(folder, index, &entry);
        const std::string shown = shown_member(entry, index);
        const folder::FileName file = folder::file_name(std::string_view(entry.name, entry.name_length));
        if (file.refused) {
            report.say(Severity::warning, shown, "left out: " + std::string(folder::explain(*file.refused)));
            continue;
        }
        if (!in_range(entry)) {
            report.say(Severity::warning, shown,
                       "left out: its data (offset " + std::to_string(entry.data_offset) + ", length " +
                           std::to_string(entry.data_length) + ") runs outside offsets 0 to " +
                           std::to_string(VFF_MAX_OFFSET));
            continue;
        }
        if (const std::int64_t zeros = past_end(entry, length); zeros > 0) {
            report.say(Severity::warning, shown,
                       "its data runs " + std::to_string(zeros) + (zeros == 1 ? " byte" : " bytes") +
                           " past the end of the folder file: read as zeros");
        }
        ShownFile shown_file{survey::output_name(file, names.lowercase, names.raw_names).system, index,
                             static_cast<std::uint32_t>(std::max(entry.data_length, 0))};
        const auto [at, fresh] = slot_of_name.try_emplace(shown_file.name, files.size());
        if (fresh) {
            files.push_back(std::move(shown_file));
            continue;
        }
        // As extraction leaves it: the later member's bytes under the name.
        ShownFile& earlier = files[at->second];
        report.say(Severity::warning, shown,
                   "shown in place of member " + std::to_string(earlier.index + 1) + ", of the same name");
        earlier = std::move(shown_file);
    }
    files_ = std::move(files);
    by_name_.reserve(files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i) by_name_.emplace(files_[i].name, i);
}

const ShownFile* Tree::find(std::string_view name) const
{
    const auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : &files_[found->second];
}

}  // namespace vffmount
