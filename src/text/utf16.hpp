#pragma once
// UTF-8 and UTF-16 as Windows takes them, for its wide file names and its
// console. Defined on Windows alone.

#include <string>
#include <string_view>

namespace text {

std::wstring to_utf16(std::string_view utf8);
std::string from_utf16(std::wstring_view utf16);

}  // namespace text
