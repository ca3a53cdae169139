// Extraction: each selected member written whole under its name, or not at
// all, into the output directory or to standard output.

#include <unordered_map>

#include "vff/in_order.hpp"
#include "vff/modes.hpp"
#include "survey/lookup.hpp"
#include "survey/output_name.hpp"
#include "vff/output_limits.hpp"

namespace vff {
namespace {

// Large members are copied a piece at a time, so that the progress bar moves.
constexpr std::int32_t copy_piece = 64 << 20;

// Extraction tells errors (the member is then left out) and warnings; notes
// are for --test and --list. The survey's warning of two equal names gives
// way to extraction's own, which knows the names the files get.
void tell_problems(Context& context, const FolderFile& folder, const survey::Member& member)
{
    for (const survey::Problem& problem : member.problems) {
        if (problem.kind == "duplicate_name" || problem.severity == survey::Severity::note) continue;
        const std::string text = problem.severity == survey::Severity::error ? "not extracted: " + problem.text : problem.text;
        context.messages.say(problem.severity, folder.place(member), text);
    }
}

std::string written_line(const Context& context, const survey::Member& member, const survey::OutputName& name)
{
    // -d's DIR, where the files are once the run is done.
    const std::optional<std::string>& named = context.options.directory;
    std::string line = !named || named->empty() ? name.shown : shown_argument(*named) + "/" + name.shown;
    if (context.options.verbosity != Verbosity::verbose) return line;
    line += ": " + survey::counted(survey::data_length(member.entry), "byte") + " from offset " +
            std::to_string(member.entry.data_offset);
    if (member.past_end > 0) line += ", " + std::to_string(member.past_end) + " of them zeros past the end";
    return line;
}

void copy_member(Context& context, FolderFile& folder, const survey::Member& member, fileio::File& output)
{
    const std::int32_t length = member.entry.data_length;
    for (std::int32_t done = 0; done < length;) {
        const std::int32_t piece = std::min(length - done, copy_piece);
        output.copy_from(folder.file(), member.entry.data_offset + done, piece, folder::max_offset,
                         steps::tag(Stage::read_member), steps::tag(Stage::write_output));
        done += piece;
        context.messages.advance_progress(piece, 0);
    }
}

// A member's file made and filled, not yet in place, or what the system
// refused on the way: what a worker hands on. A member left to this thread
// has neither.
struct Filled {
    const survey::Member* member;
    std::optional<fileio::NewFile> file;
    std::optional<fileio::Error> error;
};

Filled fill_on_a_worker(const fileio::Directory& directory, FolderFile& folder, const survey::Member& member)
{
    try {
        fileio::NewFile output = fileio::NewFile::create(directory, steps::tag(Stage::create_output));
        // In one piece: a small last piece would go through the folder
        // file's window, which this thread may not touch.
        output.file().copy_from(folder.file(), member.entry.data_offset, member.entry.data_length, folder::max_offset,
                                steps::tag(Stage::read_member), steps::tag(Stage::write_output));
        return {&member, std::move(output), {}};
    } catch (const fileio::Error& error) {
        return {&member, {}, error};
    }
}

// A small member's file made without a name and filled on the thread ahead,
// to be put in place on this one. Where the directory takes no file without
// a name, or making or filling one fails, this member and every later one
// are left to this thread, which writes them at their turn as it always
// has: so a failure is told only where the member's own turn fails too (a
// disk full while an earlier member's file is being written may have room
// once that one has failed and gone), and the folder file's window for
// small copies is this thread's alone again, never both threads' at once.
Filled fill_ahead(const fileio::Directory& directory, FolderFile& folder, const survey::Member& member, bool& given_up)
{
    if (given_up) return {&member, {}, {}};
    try {
        std::optional<fileio::NewFile> output = fileio::NewFile::create_unnamed(directory);
        if (output) {
            output->file().copy_from(folder.file(), member.entry.data_offset, member.entry.data_length,
                                     folder::max_offset, steps::tag(Stage::read_member), steps::tag(Stage::write_output));
            return {&member, std::move(output), {}};
        }
    } catch (const fileio::Error&) {
        // Told, if at all, by this member's own turn.
    }
    given_up = true;
    return {&member, {}, {}};
}

// Into a -d DIR this run made, hidden until the run is done, a member is
// written under its name at once; false where that name is taken already
// (two members of one name), or DIR is not such a one.
bool write_plainly(Context& context, FolderFile& folder, const survey::Member& member, const survey::OutputName& name)
{
    std::optional<fileio::File> file = context.output->create_plainly(name.system, steps::tag(Stage::create_output));
    if (!file) return false;
    try {
        copy_member(context, folder, member, *file);
        file->close(steps::tag(Stage::commit_output));
    } catch (const fileio::Error&) {
        context.output->remove_plainly_made(name.system);
        throw;
    }
    if (context.options.verbosity != Verbosity::quiet) write_line(context, written_line(context, member, name));
    return true;
}

// Writes one member, or puts in place the file a worker filled; false when
// it was left out.
bool write_member(Context& context, FolderFile& folder, Filled& filled, const survey::OutputName& name)
{
    const fileio::Directory& directory = *context.directory;
    const survey::Member& member = *filled.member;
    // The name is looked at first only for -n, which must not put a file in
    // place there (one made already without a name goes with this run);
    // otherwise only where the file cannot simply be linked in as new.
    const auto is_the_folder_file = [&] {
        const std::optional<fileio::Identity> there =
            fileio::identity_at(directory, name.system, steps::tag(Stage::check_output));
        if (!there || *there != folder.file().identity()) return false;
        context.messages.error(folder.place(member), "not extracted: " + name.shown + " is the folder file being read");
        return true;
    };
    // Left alone as asked: worth telling, not a warning.
    const auto exists = [&] {
        context.messages.note(folder.place(member), "not extracted: " + name.shown + " exists");
        return false;
    };
    if (context.options.no_overwrite) {
        if (is_the_folder_file()) return false;
        if (fileio::identity_at(directory, name.system, steps::tag(Stage::check_output))) return exists();
    }
    if (filled.error) throw *filled.error;
    if (!filled.file && write_plainly(context, folder, member, name)) return true;
    if (!filled.file) {
        filled.file.emplace(fileio::NewFile::create(directory, steps::tag(Stage::create_output)));
        copy_member(context, folder, member, filled.file->file());
    } else {
        context.messages.advance_progress(member.entry.data_length, 0);
    }
    fileio::NewFile& output = *filled.file;
    if (!output.commit_unless_taken(name.system, steps::tag(Stage::commit_output))) {
        // Made by another program while the member was copied.
        if (context.options.no_overwrite) return exists();
        if (is_the_folder_file()) return false;
        output.commit(name.system, steps::tag(Stage::commit_output));
    }
    if (context.options.verbosity != Verbosity::quiet) write_line(context, written_line(context, member, name));
    return true;
}

void pipe_member(Context& context, FolderFile& folder, const survey::Member& member)
{
    folder.read_member(member, [&](std::span<const std::byte> bytes) {
        try {
            context.out.write_bytes(bytes);
        } catch (fileio::Error& error) {
            error.step = steps::tag(Stage::write_standard_output);
            throw;
        }
        context.messages.advance_progress(static_cast<std::int64_t>(bytes.size()), 0);
    });
}

// What a folder file's extraction has written so far.
struct Written {
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    std::unordered_map<std::string, std::int32_t> numbers;  // the member written under each name
};

// Writes one member where it goes; false when it was left out. A refused
// name or data out of range has been told already.
bool extract_member(Context& context, FolderFile& folder, Filled& filled,
                    std::unordered_map<std::string, std::int32_t>& numbers)
{
    const survey::Member& member = *filled.member;
    if (!survey::is_extracted(member)) return false;
    if (context.options.pipe) {
        pipe_member(context, folder, member);
        return true;
    }
    const survey::OutputName name = survey::output_name(member.file(), context.options.lowercase, context.options.raw_names);
    const auto earlier = numbers.find(name.system);
    if (earlier != numbers.end() && !context.options.no_overwrite) {
        context.messages.warning(folder.place(member),
                                 "replaces member " + std::to_string(earlier->second) + ", written under the same name");
    }
    if (!write_member(context, folder, filled, name)) return false;
    numbers[name.system] = member.entry.number;
    return true;
}

}  // namespace

void extract_folder(Context& context, FolderFile& folder)
{
    const survey::Survey& survey = folder.survey();
    for (const survey::Problem& problem : survey.problems) {
        if (problem.severity != survey::Severity::note) context.messages.say(problem.severity, folder.place(), problem.text);
    }
    if (!survey.is_folder) return;
    const std::vector<const survey::Member*> members = folder.select(context.options.filters, context.options.excludes, context.messages);
    std::vector<const survey::Member*> written_ones;
    for (const survey::Member* member : members) {
        if (survey::is_extracted(*member)) written_ones.push_back(member);
    }
    if (!within_limits(context, folder, written_ones, "written")) return;
    std::int64_t total = 0;
    for (const survey::Member* member : members) {
        if (member->in_range) total += survey::data_length(member->entry);
    }
    context.messages.start_progress(total, static_cast<std::int64_t>(members.size()));
    Written written;
    // The thread ahead's own, once the directory takes no file without a name.
    bool ahead_given_up = false;
    const unsigned jobs = context.options.pipe ? 1 : context.options.jobs;
    InOrder<Filled> in_order(jobs, [&](Filled filled) {
        const survey::Member& member = *filled.member;
        tell_problems(context, folder, member);
        try {
            if (extract_member(context, folder, filled, written.numbers)) {
                ++written.count;
                written.bytes += survey::data_length(member.entry);
            }
        } catch (const fileio::Error& error) {
            if (steps::as<Stage>(error.step) == Stage::write_standard_output) throw;
            context.messages.error(folder.place(member), failed_stage(error.step) + ": " + error.what());
        }
        context.messages.advance_progress(0, 1);
    });
    for (const survey::Member* member : members) {
        if (goes_to_a_worker(*member, jobs) && survey::is_extracted(*member)) {
            in_order.add([&, member] { return fill_on_a_worker(*context.directory, folder, *member); }, true);
        } else if (jobs > 1 && survey::is_extracted(*member)) {
            // Its file made and filled there while this thread links in the one before.
            in_order.add_ahead([&, member] { return fill_ahead(*context.directory, folder, *member, ahead_given_up); });
        } else {
            in_order.add([member] { return Filled{member, {}, {}}; }, false);
        }
    }
    in_order.finish();
    context.messages.end_progress();
    if (context.options.pipe || context.options.verbosity == Verbosity::quiet) return;
    write_line(context, shown_argument(folder.path()) + ": " + survey::counted(written.count, "member") + ", " +
                            survey::counted(written.bytes, "byte") + " written");
}

}  // namespace vff
