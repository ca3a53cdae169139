// The writing modes on the command line: the writer's request from the
// options, and what came of it told as every mode tells it.

#include <algorithm>

#include "vff/modes.hpp"
#include "text/cp437.hpp"
#include "vff/file_list.hpp"
#include "survey/pattern.hpp"
#include "survey/problem.hpp"
#include "writer/transaction.hpp"

namespace vff {
namespace {

// Hands the writer's progress calls straight on to Messages, so that the writer needs to know
// nothing of how progress is shown. It keeps a reference and owns nothing: the Messages must
// outlive it, and it must outlive the write, whose request holds a bare pointer to it.
class Bar final : public writer::Progress {
public:
    explicit Bar(Messages& messages) : messages_(messages) {}
    void start(std::int64_t bytes, std::int64_t members) override { messages_.start_progress(bytes, members); }
    void advance(std::int64_t bytes, std::int64_t members) override { messages_.advance_progress(bytes, members); }
    void end() override { messages_.end_progress(); }

private:
    Messages& messages_;
};

// The FILEs: those named after FOLDER, then those of each list in turn,
// less those whose base name an exclusion matches; nullopt, said, where a
// list cannot be read.
std::optional<std::vector<std::string>> sources_of(const Options& options, Messages& messages)
{
    // names[0] is FOLDER, so names must not be empty here; with FOLDER alone this gives an empty
    // list.
    std::vector<std::string> sources(options.names.begin() + 1, options.names.end());
    for (const std::string& list : options.files_from) {
        try {
            // Files from a list keep their order and come after those already gathered. A list
            // that fails gives up the names gathered before it too, so nothing is written from
            // half of the FILEs.
            for (std::string& file : read_file_list(list, options.null_separated)) sources.push_back(std::move(file));
        } catch (const fileio::Error& error) {
            messages.error({shown_argument(list), {}}, failed_stage(error.step) + ": " + error.what());
            return std::nullopt;
        } catch (const ListTooLong&) {
            messages.error({shown_argument(list), {}}, "holds more than " + std::to_string(longest_list) +
                                                           " bytes: no list of FILEs for a folder file is that long");
            return std::nullopt;
        }
    }
    if (options.excludes.empty()) return sources;
    const auto left_out = survey::pattern_bytes(options.excludes);
    // Exclusions apply to named and listed FILEs alike, and only to the last component:
    // "takes/a.wav" is tested as "a.wav". The test is made on code page 437 bytes; a name with a
    // character that has no byte there is tested by its bytes as given, so it can still be
    // excluded.
    std::erase_if(sources, [&](const std::string& source) {
        return survey::matches_any(left_out, text::to_cp437(writer::base_name(source)).value_or(std::string(writer::base_name(source))));
    });
    return sources;
}

// --delete: the members a PAT matches and no exclusion does; a PAT that
// matches none refuses the deletion.
writer::Choice members_matched(const Options& options, std::span<const folder::EntryFields> entries)
{
    const std::vector<std::string> patterns(options.names.begin() + 1, options.names.end());
    const auto name = [&](std::size_t m) -> std::string_view { return entries[m].name; };
    const survey::Chosen chosen = survey::choose(patterns, options.excludes, entries.size(), name);
    writer::Choice choice;
    // The choice counts from 0 and the writer's member numbers from 1: index 0 becomes member 1.
    for (const std::size_t m : chosen.members) choice.members.push_back(static_cast<std::int32_t>(m + 1));
    // Each pattern without a match gets its own error, so one run tells them all. patterns leaves
    // out FOLDER, so pattern p is names[p + 1] in the message.
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        if (chosen.used[p]) continue;
        choice.notices.push_back({writer::Notice::Level::error, {},
                                  "no member matches \"" + options.names[p + 1] + "\"; nothing is changed"});
    }
    return choice;
}

// The one edit that the mode asks for.
writer::Edit edit_asked(const Options& options, std::size_t sources)
{
    const writer::CreateOptions naming{.upper_case = options.uppercase, .raw_names = options.raw_names};
    switch (options.mode) {
    case Mode::create: return writer::Create{sources, naming, options.no_overwrite};
    case Mode::update: return writer::Update{sources, options.raw_names, options.in_place};
    case Mode::add: return writer::Put{sources, naming};
    case Mode::remove:
        // The members can be chosen only once the writer has the folder's entries, so the choice
        // is handed over as a function. It holds options by reference: the edit must not outlive
        // them.
        return writer::Remove{[&](std::span<const folder::EntryFields> entries) { return members_matched(options, entries); }};
    case Mode::rename: return writer::Rename{options.names[1], options.names[2], options.in_place};
    case Mode::compact:
    case Mode::extract:
    case Mode::list:
    // Compact has no settings and shares the return below. The reading modes would end there as
    // well, so they must not be brought here. Naming each mode instead of a default lets a
    // compiler warn when a new one is left out.
    case Mode::test: break;
    }
    return writer::Compact{};
}

writer::WriteOutcome write_as_asked(const Options& options, const std::vector<std::string>& sources, Bar& bar)
{
    // For the other modes the names after FOLDER are patterns or member names, though sources_of
    // gathered them like FILEs. They must not reach the request as sources.
    const bool takes_sources = options.mode == Mode::create || options.mode == Mode::update || options.mode == Mode::add;
    writer::WriteRequest request{
        .folder = options.names.front(), .progress = &bar, .wait = !options.no_wait, .dry_run = options.dry_run};
    if (takes_sources) request.sources.assign(sources.begin(), sources.end());
    // The count is taken from the request, not from the gathered names, so that it agrees with the
    // sources the writer gets. The edit is a local that the span below only points to, which is
    // enough as long as it is used before write returns.
    const writer::Edit edit = edit_asked(options, request.sources.size());
    return writer::write(request, std::span(&edit, 1));
}

// The name alone unless verbose; then, for an update, the name is followed by, say, ": 1200 bytes
// at offset 512, appended, from" and the FILE.
std::string member_line(const Context& context, const writer::Placed& member, const std::vector<std::string>& sources)
{
    std::string line = survey::shown_member(member.name, member.number);
    const Mode mode = context.options.mode;
    if (context.options.verbosity != Verbosity::verbose) return line;
    line += ": " + std::to_string(member.data_length) + " bytes at offset " + std::to_string(member.data_offset);
    if (mode == Mode::update || mode == Mode::add) line += member.appended ? ", appended" : ", in its old place";
    // member.input is an index into sources only in the modes that handed sources to the writer,
    // so the others must return before it is used.
    if (mode != Mode::create && mode != Mode::update && mode != Mode::add) return line;
    return line + ", from " + shown_argument(sources[member.input]);
}

// The summary's word for what the mode did to the members it changed.
std::string_view done_word(Mode mode)
{
    switch (mode) {
    case Mode::create: return "stored";
    case Mode::update: return "replaced";
    case Mode::add: return "added";
    case Mode::remove: return "deleted";
    case Mode::rename: return "renamed";
    case Mode::compact: return "kept";
    case Mode::extract:
    case Mode::list:
    case Mode::test: break;
    }
    return "written";
}

// What the mode does to a member, as the lines of a dry run say it.
std::string done_to(Mode mode, const writer::Placed& member)
{
    // An added member has no word of its own here and takes the mode's: "stored" for create,
    // "added" for add.
    switch (member.change) {
    case writer::Placed::Change::replaced: return "replaced";
    case writer::Placed::Change::unchanged: return "unchanged";
    case writer::Placed::Change::added: break;
    }
    return std::string(done_word(mode));
}

std::size_t count_of(const std::vector<writer::Placed>& placed, writer::Placed::Change change)
{
    return static_cast<std::size_t>(
        std::count_if(placed.begin(), placed.end(), [&](const writer::Placed& p) { return p.change == change; }));
}

// What the summary line says was (or, in a dry run, would be) done to the
// members: those the edit changed, then those it found as asked. -r tells
// the members it added from those it replaced: "1 member added, 1 replaced".
std::string done_to(Mode mode, const std::vector<writer::Placed>& placed, bool would)
{
    // The spaces are part of the verb, as it stands between the count and the word: "3 members
    // stored" or "3 members would be stored".
    const std::string verb = would ? " would be " : " ";
    const std::size_t unchanged = count_of(placed, writer::Placed::Change::unchanged);
    const std::size_t replaced = count_of(placed, writer::Placed::Change::replaced);
    const std::size_t added = count_of(placed, writer::Placed::Change::added);
    std::string done;
    if (mode != Mode::add) {
        // Added and replaced members count together under the mode's one word. With 5 placed and 2
        // of them unchanged, create says "3 members stored, 2 unchanged".
        done = survey::counted(static_cast<std::int64_t>(placed.size() - unchanged), "member") + verb + std::string(done_word(mode));
    } else if (added > 0 && replaced > 0) {
        done = survey::counted(static_cast<std::int64_t>(added), "member") + verb + "added, " + std::to_string(replaced) + " replaced";
    } else {
        // At most one of the two counts is above zero here. When both are zero, as when every
        // member was found as asked, the line speaks of 0 members added.
        done = survey::counted(static_cast<std::int64_t>(replaced > 0 ? replaced : added), "member") + verb +
               (replaced > 0 ? "replaced" : "added");
    }
    if (unchanged > 0) done += ", " + std::to_string(unchanged) + " unchanged";
    return done;
}

// The summary line: what was done, and how many bytes it took.
std::string summary(const Options& options, const writer::WriteOutcome& outcome)
{
    const bool would = options.dry_run;
    std::string line = shown_argument(options.names.front()) + ": " + (would ? "dry run: " : "") +
                       done_to(options.mode, outcome.members, would);
    // Returns before any byte count, as nothing was or would be written.
    if (outcome.unchanged) {
        if (options.mode == Mode::compact) line += ", already compact";
        return line + (would ? ", nothing would be written" : ", nothing written");
    }
    line += ", " + std::to_string(outcome.length) + (would ? " bytes would be written" : " bytes written");
    if (options.mode == Mode::compact) {
        // The length is taken as that of the whole new file: from 10000 bytes to 9000, 1000 are
        // reclaimed.
        const std::int64_t reclaimed = outcome.old_length - outcome.length;
        line += ", " + std::to_string(reclaimed) + (reclaimed == 1 ? " byte" : " bytes") +
                (would ? " would be reclaimed" : " reclaimed");
    }
    return line + (would ? "; nothing is changed" : "");
}

}  // namespace

// Gathers the FILEs, has the writer carry out the edit, then tells the notices, the members and
// the summary, in that order. A list that cannot be read ends it before the writer is called, its
// error already told.
void write_folder(Context& context)
{
    const Options& options = context.options;
    Bar bar(context.messages);
    const auto sources = sources_of(options, context.messages);
    if (!sources) return;
    const writer::WriteOutcome outcome = write_as_asked(options, *sources, bar);
    const std::string folder = shown_argument(options.names.front());
    // Notices are told before the outcome is looked at, so a refused edit still gives its reasons
    // and quiet does not silence them.
    for (const writer::Notice& notice : outcome.notices) {
        const Place place{folder, shown_argument(notice.source)};
        switch (notice.level) {
        case writer::Notice::Level::error: context.messages.error(place, notice.text); break;
        case writer::Notice::Level::warning: context.messages.warning(place, notice.text); break;
        case writer::Notice::Level::note: context.messages.note(place, notice.text); break;
        }
    }
    // A dry run never counts as written; its success is a finished plan.
    const bool done = options.dry_run ? outcome.planned : outcome.written;
    if (!done || options.verbosity == Verbosity::quiet) return;
    // A compacted file's every member is news only to the curious.
    if (options.dry_run) {
        for (const writer::Placed& member : outcome.members) {
            const std::string done = done_to(options.mode, member);
            // An unchanged member takes no "would be", since nothing would happen to it:
            // "unchanged" stands beside "would be stored".
            write_line(context, member_line(context, member, *sources) + (done == "unchanged" ? ": " : ": would be ") + done);
        }
    } else if (options.mode != Mode::compact || options.verbosity == Verbosity::verbose) {
        for (const writer::Placed& member : outcome.members) write_line(context, member_line(context, member, *sources));
    }
    // The summary comes even where the member lines were left out, as for a compaction that is not
    // verbose.
    write_line(context, summary(options, outcome));
}

}  // namespace vff
