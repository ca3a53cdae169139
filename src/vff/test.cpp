// --test: every member read as extraction would read it, every problem
// told, and what "no problems" can mean.

#include <map>
#include <optional>

#include "vff/inspect.hpp"
#include "vff/modes.hpp"
#include "vff/output_limits.hpp"

namespace vff {
namespace {

using Counts = std::map<Severity, std::size_t>;

Counts counts_of(const std::vector<Problem>& problems)
{
    Counts counts;
    for (const Problem& problem : problems) ++counts[problem.severity];
    return counts;
}

// "1 error, 2 notes", or "ok".
std::string verdict(Counts counts)
{
    std::string text;
    for (const Severity severity : {Severity::error, Severity::warning, Severity::note}) {
        if (counts[severity] == 0) continue;
        if (!text.empty()) text += ", ";
        text += counted(static_cast<std::int64_t>(counts[severity]), severity_name(severity));
    }
    return text.empty() ? "ok" : text;
}

std::string member_line(const Inspected& inspected)
{
    std::string line = shown_member(inspected.member->entry.name, inspected.member->entry.number) + ": " +
                       verdict(counts_of(inspected.problems));
    for (const auto& [algorithm, digest] : inspected.digests) {
        line += ", " + std::string(algorithm_name(algorithm)) + " " + digest;
    }
    return line;
}

}  // namespace

void test_folder(Context& context, FolderFile& folder)
{
    const Survey& survey = folder.survey();
    for (const Problem& problem : survey.problems) context.messages.say(problem.severity, folder.place(), problem.text);
    const std::vector<const Member*> members =
        survey.is_folder ? folder.select(context.options.filters, context.options.excludes, context.messages) : std::vector<const Member*>{};
    if (!context.options.digests.empty() && !within_limits(context, folder, members, "read")) return;
    const bool json = context.options.json;
    const bool lines = !json && context.options.verbosity != Verbosity::quiet;
    std::optional<FolderJson> object;
    if (json) object.emplace(context, folder);
    Counts all = counts_of(survey.problems);
    inspect(context, folder, members, true, [&](const Inspected& result) {
        for (const Problem& problem : result.problems) {
            context.messages.say(problem.severity, folder.place(*result.member), problem.text);
            ++all[problem.severity];
        }
        if (json) object->add(result);
        if (lines) write_line(context, member_line(result));
    });
    if (json) object->finish();
    if (!lines) return;
    std::int64_t total = 0;
    for (const Member* member : members) total += data_length(member->entry);
    write_line(context, shown_argument(folder.path()) + ": " + counted(static_cast<std::int64_t>(members.size()), "member") +
                            ", " + counted(total, "byte") + ": " + (all.empty() ? "no problems" : verdict(all)));
    if (all.empty()) context.no_problems_told = true;
}

// Only a person reading "no problems" needs the note; a script that asked
// for -t every time does not.
void end_test(Context& context)
{
    const bool person = context.out.terminal() || context.options.verbosity == Verbosity::verbose;
    if (!context.no_problems_told || !person) return;
    write_line(context, "The format holds no checksums: \"no problems\" means that the structure is whole, "
                        "not that the bytes are the original ones.");
}

}  // namespace vff
