// --list: a header line, then a row for each member with a note where it is
// not plain.

#include <charconv>
#include <iterator>
#include <optional>

#include "survey/lookup.hpp"
#include "survey/output_name.hpp"
#include "vff/inspect.hpp"
#include "vff/modes.hpp"
#include "vff/output_limits.hpp"

namespace vff {
namespace {

std::string header_line(const FolderFile& folder, const std::vector<const survey::Member*>& members)
{
    std::int64_t total = 0;
    for (const survey::Member* member : members) total += survey::data_length(member->entry);
    return shown_argument(folder.path()) + ": " + survey::counted(static_cast<std::int64_t>(members.size()), "member") + ", " +
           survey::counted(total, "byte") + " in a file of " + survey::counted(folder.survey().length, "byte");
}

// As printf's "%*d" would, without its cost on a row of each of 32,767
// members.
void append_right_aligned(std::string& line, std::int32_t value, std::size_t width)
{
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    const auto size = static_cast<std::size_t>(end - digits);
    if (size < width) line.append(width - size, ' ');
    line.append(digits, size);
}

std::string row(const Inspected& inspected, const std::vector<Algorithm>& algorithms)
{
    const folder::Entry& entry = inspected.member->entry;
    std::string line;
    line.reserve(64);
    append_right_aligned(line, entry.number, 6);
    append_right_aligned(line, entry.data_offset, 12);
    append_right_aligned(line, entry.data_length, 12);
    line += "  ";
    for (const Algorithm algorithm : algorithms) {
        const auto digest = inspected.digests.find(algorithm);
        line += digest != inspected.digests.end() ? digest->second : std::string(hex_digits(algorithm), '-');
        line += "  ";
    }
    line += survey::shown_member(entry.name(), entry.number);
    for (const survey::Problem& problem : inspected.problems) {
        line += "  (" + std::string(survey::severity_name(problem.severity)) + ": " + problem.text + ")";
    }
    return line;
}

std::string column_titles(const std::vector<Algorithm>& algorithms)
{
    std::string line = "     #      offset      length  ";
    for (const Algorithm algorithm : algorithms) {
        std::string title(algorithm_name(algorithm));
        title.resize(hex_digits(algorithm), ' ');
        line += title + "  ";
    }
    return line + "name";
}

}  // namespace

namespace {

// --names: the name of each file that extraction writes, in directory order,
// so that a list of them rebuilds the folder file. Whatever extraction
// leaves out (a member it does not write, the entries past the end of a cut
// directory) is a warning: the list is never silently shorter.
void list_names(Context& context, FolderFile& folder)
{
    const Options& options = context.options;
    for (const survey::Problem& problem : folder.survey().problems) {
        if (problem.kind == "directory_past_end") context.messages.warning(folder.place(), problem.text);
    }
    for (const survey::Member* member : folder.select(options.filters, options.excludes, context.messages)) {
        if (!survey::is_extracted(*member)) {
            for (const survey::Problem& problem : member->problems) {
                if (problem.severity == survey::Severity::error)
                    context.messages.warning(folder.place(*member), "left out: " + problem.text);
            }
            continue;
        }
        write_line(context, survey::output_name(member->file(), false, options.raw_names).system,
                   options.null_separated ? '\0' : '\n');
    }
}

}  // namespace

void list_folder(Context& context, FolderFile& folder)
{
    const survey::Survey& survey = folder.survey();
    if (survey.is_folder && context.options.names_only) {
        list_names(context, folder);
        return;
    }
    if (!survey.is_folder) {
        for (const survey::Problem& problem : survey.problems) context.messages.say(problem.severity, folder.place(), problem.text);
        if (context.options.json) FolderJson(context, folder).finish();
        return;
    }
    const std::vector<const survey::Member*> members = folder.select(context.options.filters, context.options.excludes, context.messages);
    if (!context.options.digests.empty() && !within_limits(context, folder, members, "read")) return;
    const bool json = context.options.json;
    std::optional<FolderJson> object;
    if (json) object.emplace(context, folder);
    if (!json) {
        write_line(context, header_line(folder, members));
        for (const survey::Problem& problem : survey.problems) {
            write_line(context, "  (" + std::string(survey::severity_name(problem.severity)) + ": " + problem.text + ")");
        }
        if (!members.empty()) write_line(context, column_titles(context.options.digests));
    }
    inspect(context, folder, members, !context.options.digests.empty(), [&](const Inspected& result) {
        // A member that cannot be read is an error of the run, as in --test.
        for (const survey::Problem& problem : result.problems) {
            if (problem.kind == "read_failed") context.messages.error(folder.place(*result.member), problem.text);
        }
        if (json) {
            object->add(result);
        } else {
            write_line(context, row(result, context.options.digests));
        }
    });
    if (json) object->finish();
}

}  // namespace vff
