#pragma once
// The byte layout of a folder file: a 64-byte header, a directory of 32-byte
// entries, and the members' bytes anywhere after. Every offset and field size
// lives here; decoding works on bytes already read, never on a file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace folder {

// A fixed-width field: where it starts (in the file, or in an entry) and how
// many bytes it holds.
struct Field {
    std::int32_t offset;
    std::size_t size;
};

template <const Field& F>
using FieldBytes = std::array<std::byte, F.size>;

inline constexpr std::string_view magic_text = "Velkrune File Folder";

namespace header {
inline constexpr Field magic{0, 20};
inline constexpr Field entry_count{34, 2};
}  // namespace header

namespace entry {
inline constexpr Field name{0, 12};
inline constexpr Field data_offset{16, 4};
inline constexpr Field data_length{20, 4};
}  // namespace entry

// Entries are numbered from 1 and entry 1 starts right after the header, so
// entry i starts at 32 + 32 * i. 32-bit arithmetic reaches every entry up to
// the largest count, 32767.
constexpr std::int32_t entry_field_offset(std::int32_t entry_number, const Field& field)
{
    return 32 + 32 * entry_number + field.offset;
}

bool is_magic(std::span<const std::byte, header::magic.size> bytes);

// Little-endian two's complement, as every integer of the format.
std::int16_t decode_int16(std::span<const std::byte, 2> bytes);
std::int32_t decode_int32(std::span<const std::byte, 4> bytes);

// The bytes before the first zero byte, or all twelve when none is zero;
// nothing trimmed, nothing changed.
std::string decode_name(std::span<const std::byte, entry::name.size> bytes);

}  // namespace folder
