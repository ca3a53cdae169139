// Decoding of the header and of entries from any bytes.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "folder/folder.hpp"

namespace {

void require(bool holds)
{
    if (!holds) std::abort();
}

template <std::size_t N>
std::array<std::byte, N> field_at(const std::uint8_t* data, std::size_t size, std::size_t offset)
{
    std::array<std::byte, N> field{};
    if (offset < size) std::memcpy(field.data(), data + offset, std::min(N, size - offset));
    return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto magic = field_at<20>(data, size, 0);
    require(folder::is_magic(magic) == (std::memcmp(magic.data(), "Velkrune File Folder", 20) == 0));
    // The fuzzer's machine is little-endian, as the format is.
    const auto count_field = field_at<2>(data, size, 34);
    std::int16_t count;
    std::memcpy(&count, count_field.data(), 2);
    require(folder::decode_int16(count_field) == count);

    for (std::int32_t number = 1; folder::entry_field_offset(number, folder::entry::name) < std::int64_t(size);
         ++number) {
        const auto at = [&](const folder::Field& field) {
            return static_cast<std::size_t>(folder::entry_field_offset(number, field));
        };
        const auto name_field = field_at<12>(data, size, at(folder::entry::name));
        const std::string name = folder::decode_name(name_field);
        require(name.size() <= 12);
        require(name.find('\0') == std::string::npos);
        require(std::memcmp(name.data(), name_field.data(), name.size()) == 0);
        require(name.size() == 12 || name_field[name.size()] == std::byte{0});

        const auto offset_field = field_at<4>(data, size, at(folder::entry::data_offset));
        std::int32_t stored;
        std::memcpy(&stored, offset_field.data(), 4);
        require(folder::decode_int32(offset_field) == stored);
    }
    return 0;
}
