/*
 * Tells each output limit the chosen members would pass as its own error, then answers false; with
 * --allow-overlap nothing is measured and the answer is true at once.
 */
#include "vff/output_limits.hpp"

namespace vff {

bool within_limits(Context& context, const FolderFile& folder, const std::vector<const survey::Member*>& members,
                   std::string_view doing)
{
    if (context.options.allow_overlap) return true;
    const std::vector<std::string> passed = survey::limits_passed(survey::output_of(members), folder.survey().length, doing);
    for (const std::string& cause : passed)
        context.messages.error(folder.place(), cause + " (--allow-overlap goes on anyway)");
    return passed.empty();
}

}  // namespace vff
