#pragma once
// The byte layout of a folder file: a 64-byte header, a directory of 32-byte
// entries, and the members' bytes anywhere after. Every offset and field size
// lives here; decoding and encoding work on bytes in memory, never on a file.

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

inline constexpr std::size_t header_size = 64;
inline constexpr std::size_t entry_size = 32;

namespace header {
inline constexpr Field magic{0, 20};
inline constexpr Field entry_count{34, 2};
}  // namespace header

namespace entry {
inline constexpr Field name{0, 12};
inline constexpr Field data_offset{16, 4};
inline constexpr Field data_length{20, 4};
}  // namespace entry

// Readers fetch the length as the four bytes that follow the offset, without
// a seek of their own; the layout must keep them there.
static_assert(entry::data_length.offset ==
              entry::data_offset.offset + static_cast<std::int32_t>(entry::data_offset.size));

// The highest offset of a member byte: the DOS tool's byte offsets were signed
// 32-bit and its seek refused the last one.
inline constexpr std::int64_t max_offset = 2'147'483'646;

// The longest member a folder file can hold (its length is a signed 32-bit
// number), and the most members (the count is a signed 16-bit number).
inline constexpr std::int64_t max_member_length = INT32_MAX;
inline constexpr std::int64_t max_members = INT16_MAX;

// Entries are numbered from 1 and entry 1 starts right after the header, so
// entry i starts at 32 + 32 * i. 32-bit arithmetic reaches every entry up to
// the largest count, 32767.
constexpr std::int32_t entry_offset(std::int32_t entry_number)
{
    return 32 + 32 * entry_number;
}

constexpr std::int32_t entry_field_offset(std::int32_t entry_number, const Field& field)
{
    return entry_offset(entry_number) + field.offset;
}

bool is_magic(std::span<const std::byte, header::magic.size> bytes);

// Little-endian two's complement, as every integer of the format.
std::int16_t decode_int16(std::span<const std::byte, 2> bytes);
std::int32_t decode_int32(std::span<const std::byte, 4> bytes);
std::array<std::byte, 2> encode_int16(std::int16_t value);
std::array<std::byte, 4> encode_int32(std::int32_t value);

// The bytes before the first zero byte, or all twelve when none is zero;
// nothing trimmed, nothing changed.
std::string decode_name(std::span<const std::byte, entry::name.size> bytes);

// What an entry defines; the rest of its bytes mean nothing to the format.
struct EntryFields {
    std::string name;
    std::int32_t data_offset;
    std::int32_t data_length;

    bool operator==(const EntryFields&) const = default;
};

EntryFields decode_entry(std::span<const std::byte, entry_size> bytes);

// The magic, the count, and zeros in every byte the format leaves undefined.
std::array<std::byte, header_size> encode_header(std::int16_t count);

// The name padded with zero bytes, zeros in every undefined byte. A name of
// more than 12 bytes throws std::length_error; one that holds a zero byte
// decodes shorter, so callers refuse it first.
std::array<std::byte, entry_size> encode_entry(std::string_view name_bytes, std::int32_t data_offset,
                                               std::int32_t data_length);

}  // namespace folder
