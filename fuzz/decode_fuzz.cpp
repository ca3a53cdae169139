// Decoding, encoding and reading of the header and of entries from any bytes,
// and the name rules and code page on every name found.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "text/cp437.hpp"
#include "folder/folder.hpp"
#include "folder/memory_source.hpp"
#include "folder/names.hpp"
#include "folder/reader.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz::require;

// Takes the N bytes at `offset`, with zeros for those past the end of the input: at offset 34 of a
// 35-byte input, a two-byte field gets one byte and a zero. The test before the copy keeps `size -
// offset` from wrapping.
template <std::size_t N>
std::array<std::byte, N> field_at(const std::uint8_t* data, std::size_t size, std::size_t offset)
{
    std::array<std::byte, N> field{};
    if (offset < size) std::memcpy(field.data(), data + offset, std::min(N, size - offset));
    return field;
}

// A refused name must come with an empty file name, an accepted one with a non-empty beginning of
// the name, so characters may be dropped only from its end. The code page must give back the same
// bytes after a round trip.
void check_name_rules(const std::string& name)
{
    for (const auto platform : {folder::Platform::posix, folder::Platform::windows}) {
        const folder::FileName file = folder::file_name(name, platform);
        require(file.refused ? file.name.empty() : !file.name.empty() && name.starts_with(file.name));
    }
    require(text::to_cp437(text::from_cp437(name)) == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    folder::MemorySource source(std::as_bytes(std::span(data, size)));
    folder::Reader reader(source);
    const auto magic = field_at<20>(data, size, 0);
    // An input under 20 bytes is filled up with zeros, which match no letter of the magic, so both
    // sides are then false.
    require(folder::is_magic(magic) == (std::memcmp(magic.data(), "Velkrune File Folder", 20) == 0));
    require(reader.has_magic() == folder::is_magic(magic));
    // The fuzzer's machine is little-endian, as the format is.
    const auto count_field = field_at<2>(data, size, 34);
    std::int16_t count;
    std::memcpy(&count, count_field.data(), 2);
    require(folder::decode_int16(count_field) == count);
    require(reader.entry_count() == count);
    const auto header = folder::encode_header(count);
    require(folder::decode_int16(std::span(header).subspan<34, 2>()) == count);

    // Bounded by the input's size and not by the stored count, so that entries are decoded even
    // where the count is small or negative. The last one may be cut: 100 bytes hold entry 1 at 64
    // and four bytes of entry 2 at 96.
    for (std::int32_t number = 1; folder::entry_field_offset(number, folder::entry::name) < std::int64_t(size);
         ++number) {
        const auto at = [&](const folder::Field& field) {
            return static_cast<std::size_t>(folder::entry_field_offset(number, field));
        };
        const auto name_field = field_at<12>(data, size, at(folder::entry::name));
        const std::string name = folder::decode_name(name_field);
        // Together these four checks pin the name to the field's bytes before the first zero, or
        // to all 12 where there is none: "AB", a zero and "CD" must give "AB".
        require(name.size() <= 12);
        require(name.find('\0') == std::string::npos);
        require(std::memcmp(name.data(), name_field.data(), name.size()) == 0);
        require(name.size() == 12 || name_field[name.size()] == std::byte{0});

        const auto offset_field = field_at<4>(data, size, at(folder::entry::data_offset));
        std::int32_t stored;
        std::memcpy(&stored, offset_field.data(), 4);
        require(folder::decode_int32(offset_field) == stored);

        const folder::Entry entry = reader.entry(number);
        // For an entry cut by the end of the input, the reader must fill up the 32 bytes with
        // zeros, as field_at does.
        require(entry.raw == field_at<32>(data, size, static_cast<std::size_t>(folder::entry_offset(number))));
        require(entry.name() == name && entry.data_offset == stored);
        const folder::Entry fields = reader.entry_fields(number, {});
        require(fields.name() == entry.name() && fields.data_offset == entry.data_offset &&
                fields.data_length == entry.data_length);
        // Encoding is given only the name, offset and length, not the raw bytes, so decoded
        // entries are compared and not the 32 bytes themselves.
        require(folder::decode_entry(folder::encode_entry(entry.name(), entry.data_offset, entry.data_length)) ==
                folder::decode_entry(entry.raw));
        check_name_rules(name);
    }
    return 0;
}
