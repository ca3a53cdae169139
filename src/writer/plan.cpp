/*
 * Tells whether a plan's notices refuse it, and works out what a source becomes as a member. A
 * path is cut to its last component, which is then converted to code page 437 or kept as bytes.
 * Refusals here are only texts or flags; turning them into notices is left to the caller.
 */
#include "writer/plan.hpp"

#include <algorithm>

#include "folder/folder.hpp"
#include "text/cp437.hpp"
#include "text/utf8.hpp"
#include "folder/names.hpp"

namespace writer {

bool Plan::refused() const
{
    return std::any_of(notices.begin(), notices.end(), [](const Notice& n) { return n.level == Notice::Level::error; });
}

std::string_view base_name(std::string_view path)
{
    // Windows takes both separators, and a drive letter before a bare name.
    const std::string_view separators = folder::this_platform == folder::Platform::windows ? "/\\:" : "/";
    // With no separator the whole path is the name; "a/" gives an empty one. The view points into
    // `path`, which must outlive it.
    const auto last = path.find_last_of(separators);
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

namespace {

bool is_utf8(std::string_view text)
{
    while (!text.empty()) {
        const auto decoded = text::decode_utf8(text);
        if (!decoded) return false;
        text.remove_prefix(decoded->length);
    }
    return true;
}

}  // namespace

StoredName stored_name(std::string_view path, bool raw)
{
    const std::string_view base = base_name(path);
    // `as_bytes` is set only when the bytes were not asked for, so `raw` brings no note.
    if (raw || !is_utf8(base)) return {std::string(base), !raw};
    return {text::to_cp437(base), false};
}

Notice taken_as_bytes(const std::string& path)
{
    return {Notice::Level::note, path, "its name is not UTF-8: its bytes are the member's name as they are"};
}

std::optional<std::string> length_refusal(std::int64_t length)
{
    if (length <= folder::max_member_length) return std::nullopt;
    return std::to_string(length) + " bytes long: a member holds at most " + std::to_string(folder::max_member_length) +
           " bytes (its length is a signed 32-bit number)";
}

}  // namespace writer
