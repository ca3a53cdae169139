#include "folder/folder.hpp"

#include <algorithm>
#include <cstring>

namespace folder {

bool is_magic(std::span<const std::byte, header::magic.size> bytes)
{
    static_assert(magic_text.size() == header::magic.size);
    return std::memcmp(bytes.data(), magic_text.data(), magic_text.size()) == 0;
}

std::int16_t decode_int16(std::span<const std::byte, 2> bytes)
{
    const auto value = static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[0]) |
                                                  std::to_integer<unsigned>(bytes[1]) << 8);
    return static_cast<std::int16_t>(value);
}

std::int32_t decode_int32(std::span<const std::byte, 4> bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        value |= std::to_integer<std::uint32_t>(bytes[i]) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

std::string decode_name(std::span<const std::byte, entry::name.size> bytes)
{
    const auto end = std::find(bytes.begin(), bytes.end(), std::byte{0});
    return {reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::size_t>(end - bytes.begin())};
}

}  // namespace folder
