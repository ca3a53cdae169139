/*
 * Converts headers and entries between bytes in memory and values. The encoders start from a
 * zeroed block and copy each field to its offset, so bytes the format leaves undefined come out
 * zero. The decoders cut a span of the field's size out of the block and pass it to the integer
 * and name decoders. Integers are built with shifts, so the machine's own byte order plays no
 * part.
 */
#include "folder/folder.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace folder {
namespace {

static_assert(header::magic.offset + header::magic.size <= header_size);
static_assert(header::entry_count.offset + header::entry_count.size <= header_size);
static_assert(entry::data_length.offset + entry::data_length.size <= entry_size);

template <const Field& F>
void put(std::span<std::byte> into, const FieldBytes<F>& bytes)
{
    // Nothing checks bounds here: the block must reach F.offset + F.size, which the assertions
    // above ensure for the last field of each block.
    std::copy(bytes.begin(), bytes.end(), into.begin() + F.offset);
}

template <const Field& F>
std::span<const std::byte, F.size> field_of(std::span<const std::byte> bytes)
{
    return bytes.subspan(static_cast<std::size_t>(F.offset)).template first<F.size>();
}

}  // namespace

bool is_magic(std::span<const std::byte, header::magic.size> bytes)
{
    static_assert(magic_text.size() == header::magic.size);
    return std::memcmp(bytes.data(), magic_text.data(), magic_text.size()) == 0;
}

std::int16_t decode_int16(std::span<const std::byte, 2> bytes)
{
    // The shift binds tighter than the or: bytes 34 12 give 0x1234, and FF FF gives 65535, which
    // the cast turns into -1.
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

std::array<std::byte, 2> encode_int16(std::int16_t value)
{
    // Unsigned bits make the high byte plain to take: -2 becomes 0xFFFE, stored as FE FF.
    const auto bits = static_cast<std::uint16_t>(value);
    return {static_cast<std::byte>(bits & 0xFF), static_cast<std::byte>(bits >> 8)};
}

std::array<std::byte, 4> encode_int32(std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    std::array<std::byte, 4> bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::byte>(bits >> (8 * i) & 0xFF);
    return bytes;
}

std::string decode_name(std::span<const std::byte, entry::name.size> bytes)
{
    const auto end = std::find(bytes.begin(), bytes.end(), std::byte{0});
    return {reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::size_t>(end - bytes.begin())};
}

EntryFields decode_entry(std::span<const std::byte, entry_size> bytes)
{
    // A negative offset or length passes through as it is; users of the fields must check them.
    return {decode_name(field_of<entry::name>(bytes)), decode_int32(field_of<entry::data_offset>(bytes)),
            decode_int32(field_of<entry::data_length>(bytes))};
}

std::array<std::byte, header_size> encode_header(std::int16_t count)
{
    std::array<std::byte, header_size> bytes{};
    std::memcpy(bytes.data() + header::magic.offset, magic_text.data(), magic_text.size());
    put<header::entry_count>(bytes, encode_int16(count));
    return bytes;
}

std::array<std::byte, entry_size> encode_entry(std::string_view name_bytes, std::int32_t data_offset,
                                               std::int32_t data_length)
{
    // Checked before any copy: a longer name would run past its field, and from the 17th byte into
    // the data offset.
    if (name_bytes.size() > entry::name.size) {
        throw std::length_error("a member name holds at most 12 bytes");
    }
    std::array<std::byte, entry_size> bytes{};
    std::transform(name_bytes.begin(), name_bytes.end(), bytes.begin() + entry::name.offset,
                   [](char c) { return static_cast<std::byte>(c); });
    put<entry::data_offset>(bytes, encode_int32(data_offset));
    put<entry::data_length>(bytes, encode_int32(data_length));
    return bytes;
}

}  // namespace folder
