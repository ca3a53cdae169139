#pragma once
// Names as the file layer takes them: the bytes themselves, or on Windows the
// UTF-8 of the characters that the PC's code page 437 gives them.

#include <string>
#include <string_view>

namespace kelpo {

std::string system_name(std::string_view dos_name);

}  // namespace kelpo
