#include "kelpo/system_names.hpp"

#include "text/cp437.hpp"
#include "folder/names.hpp"

namespace kelpo {

std::string system_name(std::string_view dos_name)
{
    if constexpr (folder::this_platform != folder::Platform::windows) {
        return std::string(dos_name);
    } else {
        // Below 128 the code page is ASCII, control bytes included, as
        // Windows' own conversion of code page 437 has them.
        std::string name;
        for (const char c : dos_name) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 128) {
                name += c;
            } else {
                name += text::cp437_glyph(byte);
            }
        }
        return name;
    }
}

}  // namespace kelpo
