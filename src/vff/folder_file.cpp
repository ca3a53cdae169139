/*
 * Opens a folder file, surveys its header and directory at once, and then answers from that
 * survey: how to name a member in a message, and which members a set of patterns picks. Failures
 * carry the step they happened in, which failed_stage turns into words for the user.
 */
#include "vff/folder_file.hpp"

#include <algorithm>
#include <optional>

#include "survey/pattern.hpp"

namespace vff {

std::string failed_stage(fileio::Step step)
{
    // Without a default case, a compiler can warn when a new Stage has no text here; a value
    // outside the enumerators falls through to "failed".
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
    case Stage::read_bytes: return "cannot read it";
    }
    return "failed";
}

// Each member is built from those before it, so their declaration order in the class must match.
// The file is opened by path_, since path has been moved from.
FolderFile::FolderFile(std::string path)
    : path_(std::move(path)),
      file_(fileio::open_existing(fileio::Directory::current(), path_, steps::tag(Stage::open_folder))),
      source_(file_, steps::tag(Stage::folder_length)),
      reader_(source_),
      survey_(survey::survey(reader_, source_.size(), steps::tag(Stage::read_header), steps::tag(Stage::read_directory)))
{
}

Place FolderFile::place(const survey::Member& member) const
{
    return {shown_argument(path_), survey::shown_member(member.entry.name(), member.entry.number)};
}

std::vector<const survey::Member*> FolderFile::select(const std::vector<std::string>& patterns,
                                              const std::vector<std::string>& excludes, Messages& messages) const
{
    const auto name = [&](std::size_t m) -> std::string_view { return survey_.members[m].entry.name(); };
    const survey::Chosen chosen = survey::choose(patterns, excludes, survey_.members.size(), name);
    std::vector<const survey::Member*> selected;
    selected.reserve(chosen.members.size());
    // The pointers lead into survey_.members, so they hold only while this object and that vector
    // stay as they are.
    for (const std::size_t m : chosen.members) selected.push_back(&survey_.members[m]);
    // chosen.used runs parallel to patterns. An unmatched pattern is an error but does not stop
    // the rest from being returned; where the survey found no folder file, nothing is told.
    if (survey_.is_folder) {
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (!chosen.used[i]) messages.error(place(), "no member matches \"" + shown_argument(patterns[i]) + "\"");
        }
    }
    return selected;
}

}  // namespace vff
