#pragma once
// Member name patterns as DOS users type them: `*`, `?` and `[...]`, with
// ASCII case ignored.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace survey {

// `*` matches any run of bytes, `?` any one byte, `[abc]`, `[a-z]` and
// `[!abc]` (or `[^abc]`) one byte of a set or outside it; a `[` without its
// `]` is itself. Both sides are bytes, so a pattern and a name in code page
// 437 match byte for byte.
bool matches(std::string_view pattern, std::string_view name);

// Patterns arrive as UTF-8 and names are code page 437: a pattern is matched
// as the bytes its characters have there, and one that no stored name can
// show (a character outside the code page, or not UTF-8) is nullopt and
// matches nothing.
std::vector<std::optional<std::string>> pattern_bytes(const std::vector<std::string>& patterns);

// A stored name as patterns see it: without the trailing blanks that
// extraction drops.
std::string_view matched_name(std::string_view stored);

// Whether `name` matches any of `patterns` (in code page 437).
bool matches_any(const std::vector<std::optional<std::string>>& patterns, std::string_view name);

// The members -F and --exclude choose: those whose names (stored) match any
// pattern (every one without a pattern) and no exclusion, by index; and for
// each pattern (UTF-8), whether it matched any name, excluded ones included.
struct Chosen {
    std::vector<std::size_t> members;
    std::vector<bool> used;
};
Chosen choose(const std::vector<std::string>& patterns, const std::vector<std::string>& excludes, std::size_t count,
              const std::function<std::string_view(std::size_t)>& stored_name);

}  // namespace survey
