/*
 * Tells a folder's problems and gives its extracted members as files, in two separate phases.
 * Construction walks the whole folder through libvff and reports at once, keeping only the folder
 * pointer and the name options. The first call of files() or find() runs build(), which fills the
 * list and the name table that later calls share. The folder must therefore outlive the
 * constructor, as build() reads it again.
 */
#include "vffmount/tree.hpp"

#include <algorithm>

#include "folder/names.hpp"
#include "survey/output_name.hpp"
#include "survey/problem.hpp"

namespace vffmount {
namespace {

std::string shown_member(const vff_entry& entry, std::uint32_t index)
{
    // Members are numbered from 1 for the user: index 0 is passed on as 1.
    return survey::shown_member(std::string_view(entry.name, entry.name_length), static_cast<std::int32_t>(index + 1));
}

// The problems of entry `index` (or of the whole folder file) as extraction
// tells them; its notes are not told. A member left out is no error of the
// mount, which shows the others: it is told as a warning.
void tell_problems(const vff_folder* folder, std::uint32_t index, std::string_view member, Report& report)
{
    const bool whole = index == VFF_WHOLE_FOLDER;
    // The whole-folder value is no member's index, so it is never asked about as one.
    const bool left_out = !whole && !vff_is_extracted(folder, index);
    const std::uint32_t count = vff_problem_count(folder, index);
    for (std::uint32_t i = 0; i < count; ++i) {
        vff_problem problem;
        if (vff_problem_at(folder, index, i, &problem) != VFF_OK || problem.severity == VFF_SEVERITY_NOTE) continue;
        std::string text = problem.text;
        if (whole) text += ": the entries that begin inside the file are shown";
        if (left_out && problem.severity == VFF_SEVERITY_ERROR) text = "left out: " + text;
        report.say(Severity::warning, member, text);
    }
}

}  // namespace

Tree::Tree(const vff_folder* folder, NameOptions names, Report& report) : folder_(folder), names_(names)
{
    tell_problems(folder, VFF_WHOLE_FOLDER, {}, report);
    const std::uint32_t count = vff_count(folder);
    for (std::uint32_t index = 0; index < count; ++index) {
        if (vff_problem_count(folder, index) == 0) continue;
        vff_entry entry;
        vff_entry_at(folder, index, &entry);
        tell_problems(folder, index, shown_member(entry, index), report);
    }
}

void Tree::build() const
{
    std::call_once(once_, [this] {
        std::unordered_map<std::string, std::size_t> slot_of_name;  // into files_, before the names settle
        const std::uint32_t count = vff_count(folder_);
        for (std::uint32_t index = 0; index < count; ++index) {
            if (!vff_is_extracted(folder_, index)) continue;
            vff_entry entry;
            vff_entry_at(folder_, index, &entry);
            const folder::FileName file = folder::file_name(std::string_view(entry.name, entry.name_length));
            // The index kept is the member's place in the folder, which differs from its place in
            // files_ once a member is skipped or replaced. A negative length becomes 0 here, as
            // the cast would make it huge.
            ShownFile shown{survey::output_name(file, names_.lowercase, names_.raw_names).system, index,
                            static_cast<std::uint32_t>(std::max(entry.data_length, 0))};
            // As extraction leaves it: the later member's bytes under the name.
            const auto [at, fresh] = slot_of_name.try_emplace(shown.name, files_.size());
            if (fresh) {
                files_.push_back(std::move(shown));
            } else {
                // The later member takes the earlier one's slot: names A, B, A give two files, A
                // (index 2) then B (index 1).
                files_[at->second] = std::move(shown);
            }
        }
        by_name_.reserve(files_.size());
        // The keys are views of the names inside files_, so this waits until no push or
        // replacement can move them.
        for (std::size_t i = 0; i < files_.size(); ++i) by_name_.emplace(files_[i].name, i);
        // Set last and under the mutex, so that a thread that sees true from built(), without
        // passing through call_once, also sees the finished files_.
        const std::lock_guard lock(built_mutex_);
        built_ = true;
    });
}

bool Tree::built() const
{
    // Asks without starting the build.
    const std::lock_guard lock(built_mutex_);
    return built_;
}

const std::vector<ShownFile>& Tree::files() const
{
    build();
    return files_;
}

const ShownFile* Tree::find(std::string_view name) const
{
    build();
    const auto found = by_name_.find(name);
    // The pointer stays good as long as the tree, since files_ does not change after the build.
    return found == by_name_.end() ? nullptr : &files_[found->second];
}

}  // namespace vffmount
