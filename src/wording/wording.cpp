/*
 * Puts together the notices' texts from fixed words and the values passed in, and returns them as
 * strings; where a name is refused, folder::explain gives the reason.
 */
#include "wording/wording.hpp"

namespace wording {

std::string kelpo_would_refuse(folder::NameRule rule)
{
    return "kelpo would refuse it: " + std::string(folder::explain(rule));
}

std::string kelpo_would_rename(std::string_view file_name)
{
    return "kelpo would write it under another name, \"" + std::string(file_name) + "\"";
}

std::string names_refused_member(std::int32_t number, folder::NameRule rule)
{
    return "names member " + std::to_string(number) + ", whose name kelpo refuses: " + std::string(folder::explain(rule));
}

std::string several_members_named(std::size_t count, std::int32_t chosen, std::string_view done)
{
    // `done` has to finish the sentence after "is": 3, 2 and "replaced" give "3 members have this
    // name: entry 2, ..., is replaced".
    return std::to_string(count) + " members have this name: entry " + std::to_string(chosen) +
           ", the one kelpo's extraction leaves on disk, is " + std::string(done);
}

std::string names_no_member() { return "names no member of the folder file"; }

// Built on the plain notice, so a change of its words reaches both.
std::string names_no_member_to_update() { return names_no_member() + " (-r adds it as a new member)"; }

std::string kept_existing() { return "exists, and -n leaves it as it is"; }

}  // namespace wording
