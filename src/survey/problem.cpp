/*
 * Words the small parts of messages: a severity, a count with its noun, and a member's name, or
 * its number where the name is empty.
 */
#include "survey/problem.hpp"

#include "text/cp437.hpp"

namespace survey {

std::string_view severity_name(Severity severity)
{
    switch (severity) {
    case Severity::error: return "error";
    case Severity::warning: return "warning";
    case Severity::note: return "note";
    }
    // Reached only by a value that none of the cases names; the view is then empty.
    return {};
}

std::string counted(std::int64_t n, std::string_view word)
{
    // The words counted here all take -s, but for "entry".
    if (n == 1) return "1 " + std::string(word);
    if (word == "entry") return std::to_string(n) + " entries";
    return std::to_string(n) + " " + std::string(word) + "s";
}

std::string shown_member(std::string_view stored, std::int32_t number)
{
    if (stored.empty()) return "member " + std::to_string(number);
    return text::from_cp437(stored);
}

}  // namespace survey
