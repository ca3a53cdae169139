// --test: every member read as extraction would read it, every problem
// told, and what "no problems" can mean.

#include <map>
#include <optional>

#include "vff/inspect.hpp"
#include "vff/modes.hpp"
#include "vff/output_limits.hpp"

namespace vff {
namespace {

using Counts = std::map<survey::Severity, std::size_t>;

// Only a severity that occurs gets a key, so an empty map means no problems; test_folder relies on
// that when it asks all.empty().
Counts counts_of(const std::vector<survey::Problem>& problems)
{
    Counts counts;
    for (const survey::Problem& problem : problems) ++counts[problem.severity];
    return counts;
}

// "1 error, 2 notes", or "ok".
std::string verdict(Counts counts)
{
    std::string text;
    for (const survey::Severity severity : {survey::Severity::error, survey::Severity::warning, survey::Severity::note}) {
        // Looking up a missing severity inserts a zero. That happens in this function's own copy,
        // so the caller's map stays empty if it was.
        if (counts[severity] == 0) continue;
        if (!text.empty()) text += ", ";
        text += survey::counted(static_cast<std::int64_t>(counts[severity]), survey::severity_name(severity));
    }
    return text.empty() ? "ok" : text;
}

std::string member_line(const Inspected& inspected)
{
    std::string line = survey::shown_member(inspected.member->entry.name(), inspected.member->entry.number) + ": " +
                       verdict(counts_of(inspected.problems));
    for (const auto& [algorithm, digest] : inspected.digests) {
        line += ", " + std::string(algorithm_name(algorithm)) + " " + digest;
    }
    return line;
}

}  // namespace

// Tells the structure's problems first, then those of each member as inspect hands it over, and
// closes with the JSON object or a summary line.
void test_folder(Context& context, FolderFile& folder)
{
    const survey::Survey& survey = folder.survey();
    for (const survey::Problem& problem : survey.problems) context.messages.say(problem.severity, folder.place(), problem.text);
    // What is no folder has no members to select, yet its problems are told above and counted
    // below.
    const std::vector<const survey::Member*> members =
        survey.is_folder ? folder.select(context.options.filters, context.options.excludes, context.messages) : std::vector<const survey::Member*>{};
    // The limits are asked about only when digests are wanted. Passing one ends the test of this
    // folder file before any member line, JSON object or summary.
    if (!context.options.digests.empty() && !within_limits(context, folder, members, "read")) return;
    const bool json = context.options.json;
    const bool lines = !json && context.options.verbosity != Verbosity::quiet;
    std::optional<FolderJson> object;
    if (json) object.emplace(context, folder);
    // Starts from the structure's problems, and the callback adds each member's: one error there
    // and two notes in members end as "1 error, 2 notes".
    Counts all = counts_of(survey.problems);
    inspect(context, folder, members, true, [&](const Inspected& result) {
        for (const survey::Problem& problem : result.problems) {
            context.messages.say(problem.severity, folder.place(*result.member), problem.text);
            ++all[problem.severity];
        }
        if (json) object->add(result);
        if (lines) write_line(context, member_line(result));
    });
    if (json) object->finish();
    if (!lines) return;
    std::int64_t total = 0;
    // Added entry by entry, so two members of 100 bytes over the same data count as 200.
    for (const survey::Member* member : members) total += survey::data_length(member->entry);
    write_line(context, shown_argument(folder.path()) + ": " + survey::counted(static_cast<std::int64_t>(members.size()), "member") +
                            ", " + survey::counted(total, "byte") + ": " + (all.empty() ? "no problems" : verdict(all)));
    // Reached only when the summary was written; quiet and JSON runs have returned above.
    if (all.empty()) context.no_problems_told = true;
}

// Only a person reading "no problems" needs the note; a script that asked
// for -t every time does not.
void end_test(Context& context)
{
    const bool person = context.out.terminal() || context.options.verbosity == Verbosity::verbose;
    // The flag outlives each folder file, so three without problems bring one note, after the last
    // summary.
    if (!context.no_problems_told || !person) return;
    write_line(context, "The format holds no checksums: \"no problems\" means that the structure is whole, "
                        "not that the bytes are the original ones.");
}

}  // namespace vff
