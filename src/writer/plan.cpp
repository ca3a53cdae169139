#include "writer/plan.hpp"

#include <algorithm>

#include "folder/folder.hpp"
#include "text/cp437.hpp"
#include "folder/names.hpp"

namespace writer {

bool Plan::refused() const
{
    return std::ranges::any_of(notices, [](const Notice& n) { return n.level == Notice::Level::error; });
}

std::string_view base_name(std::string_view path)
{
    // Windows takes both separators, and a drive letter before a bare name.
    const std::string_view separators = folder::this_platform == folder::Platform::windows ? "/\\:" : "/";
    const auto last = path.find_last_of(separators);
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

std::optional<std::string> stored_name(std::string_view path)
{
    return text::to_cp437(base_name(path));
}

std::optional<std::string> length_refusal(std::int64_t length)
{
    if (length <= folder::max_member_length) return std::nullopt;
    return std::to_string(length) + " bytes long: a member holds at most " + std::to_string(folder::max_member_length) +
           " bytes (its length is a signed 32-bit number)";
}

}  // namespace writer
