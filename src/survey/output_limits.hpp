#pragma once
// What the members' data would make before any of it is made: data that
// several entries share is produced once for each, and zeros past the end
// cost nothing to store but as much as any byte to digest or pipe. A folder
// file built to multiply its size is stopped here, by vff and the web page
// alike.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "survey/survey.hpp"

namespace survey {

// Bytes of the folder file produced more than once may not pass the folder
// file's own length: a few members that share data stay well within it.
// Zeros past the end may not pass what a folder file's offsets reach at
// all, the most that a cut copy without shared data can be missing.
inline constexpr std::int64_t zeros_limit = std::int64_t{1} << 31;

struct Output {
    std::int64_t shared = 0;  // bytes of the folder file produced more than once
    std::int64_t zeros = 0;   // bytes past its end, produced as zeros
};

// Of the members whose data lie in range; the others are never read.
Output output_of(const std::vector<const Member*>& members);

// Each limit that the output passes, as the cause and its figures; none
// when it is within both. `doing` is how the bytes would be made:
// "written", "read".
std::vector<std::string> limits_passed(const Output& output, std::int64_t length, std::string_view doing);

}  // namespace survey
