#pragma once
// UTF-8 decoding: only well-formed sequences count, never an overlong form,
// a surrogate or anything past U+10FFFF.

#include <cstddef>
#include <optional>
#include <string_view>

namespace text {

struct Decoded {
    char32_t code_point;
    std::size_t length;  // of its UTF-8 sequence, in bytes
};

// The character whose well-formed UTF-8 starts `utf8`; nullopt when none
// does, or `utf8` is empty.
std::optional<Decoded> decode_utf8(std::string_view utf8);

}  // namespace text
