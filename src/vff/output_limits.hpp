#pragma once
// The output limits as vff meets them: an error for each limit passed,
// unless --allow-overlap says go on.

#include <string_view>
#include <vector>

#include "survey/output_limits.hpp"
#include "vff/modes.hpp"

namespace vff {

// True when the work may go on. `doing` is how the bytes would be made:
// "written", "read".
bool within_limits(Context& context, const FolderFile& folder, const std::vector<const survey::Member*>& members,
                   std::string_view doing);

}  // namespace vff
