#include "vff/folder_file.hpp"

#include <algorithm>

#include "vff/pattern.hpp"

namespace vff {

std::string failed_stage(fileio::Step step)
{
    switch (steps::as<Stage>(step)) {
    case Stage::open_folder: return "cannot open it";
    case Stage::folder_length: return "cannot tell its length";
    case Stage::read_header: return "cannot read the header";
    case Stage::read_directory: return "cannot read the directory";
    case Stage::read_member: return "cannot read the member's data";
    case Stage::make_directory: return "cannot make the directory";
    case Stage::check_output: return "cannot look at the output name";
    case Stage::create_output: return "cannot create a temporary file for it";
    case Stage::write_output: return "cannot write it";
    case Stage::commit_output: return "cannot put it in place";
    case Stage::write_standard_output: return "cannot write to standard output";
    case Stage::read_list: return "cannot read the list of FILEs";
    }
    return "failed";
}

FolderFile::FolderFile(std::string path)
    : path_(std::move(path)),
      file_(fileio::open_existing(fileio::Directory::current(), path_, steps::tag(Stage::open_folder))),
      source_(file_, steps::tag(Stage::folder_length)),
      reader_(source_),
      survey_(vff::survey(reader_, source_.size(), steps::tag(Stage::read_header), steps::tag(Stage::read_directory)))
{
}

Place FolderFile::place(const Member& member) const
{
    return {shown_argument(path_), shown_member(member.entry.name, member.entry.number)};
}

std::vector<const Member*> FolderFile::select(const std::vector<std::string>& patterns,
                                              const std::vector<std::string>& excludes, Messages& messages) const
{
    std::vector<const Member*> selected;
    selected.reserve(survey_.members.size());
    std::vector<bool> used(patterns.size(), false);
    const std::vector<std::string> bytes = pattern_bytes(patterns);
    const std::vector<std::string> left_out = pattern_bytes(excludes);
    for (const Member& member : survey_.members) {
        const std::string_view name = matched_name(member.entry.name);
        if (matches_any(left_out, name)) continue;
        bool wanted = patterns.empty();
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (matches(bytes[i], name)) {
                wanted = true;
                used[i] = true;
            }
        }
        if (wanted) selected.push_back(&member);
    }
    if (survey_.is_folder) {
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (!used[i]) messages.error(place(), "no member matches \"" + shown_argument(patterns[i]) + "\"");
        }
    }
    return selected;
}

}  // namespace vff
