#pragma once
// Member name patterns as DOS users type them: `*`, `?` and `[...]`, with
// ASCII case ignored.

#include <string_view>

namespace vff {

// `*` matches any run of bytes, `?` any one byte, `[abc]`, `[a-z]` and
// `[!abc]` (or `[^abc]`) one byte of a set or outside it; a `[` without its
// `]` is itself. Both sides are bytes, so a pattern and a name in code page
// 437 match byte for byte.
bool matches(std::string_view pattern, std::string_view name);

}  // namespace vff
