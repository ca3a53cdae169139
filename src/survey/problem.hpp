#pragma once
// How a folder file's problems are told, by vff and by the web page alike:
// a severity, a word for scripts and a text for people.

#include <cstdint>
#include <string>
#include <string_view>

namespace survey {

enum class Severity { error, warning, note };

std::string_view severity_name(Severity severity);

struct Problem {
    Severity severity;
    std::string kind;
    std::string text;
    std::int32_t other = 0;  // the number of the other member it concerns, 0 for none
};

// "1 member", "2 members".
std::string counted(std::int64_t n, std::string_view word);

// A member's stored name as the DOS screen showed it, in UTF-8; the empty
// name as "member N".
std::string shown_member(std::string_view stored, std::int32_t number);

}  // namespace survey
