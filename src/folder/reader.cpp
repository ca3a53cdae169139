/*
 * Reads the header's fields, entries and member bytes from a source at computed offsets. Each read
 * goes through read_filled, which zeroes what the source did not deliver, so a file cut short
 * reads as if zeros followed. Entries, however fetched, are decoded by entry_of, which keeps the
 * raw bytes beside the values.
 */
#include "folder/reader.hpp"

#include <algorithm>

namespace folder {
namespace {

template <const Field& F>
std::span<std::byte, F.size> field_in(std::array<std::byte, entry_size>& raw)
{
    // Offset and size are template arguments on a span of fixed extent, so a field outside the
    // entry does not compile.
    return std::span(raw).template subspan<static_cast<std::size_t>(F.offset), F.size>();
}

template <const Field& F>
std::span<const std::byte, F.size> field_in(const std::array<std::byte, entry_size>& raw)
{
    return std::span(raw).template subspan<static_cast<std::size_t>(F.offset), F.size>();
}

}  // namespace

Entry entry_of(std::int32_t number, const std::array<std::byte, entry_size>& raw)
{
    const auto name = field_in<entry::name>(raw);
    const auto name_end = std::find(name.begin(), name.end(), std::byte{0});
    return {number, raw, decode_int32(field_in<entry::data_offset>(raw)), decode_int32(field_in<entry::data_length>(raw)),
            static_cast<std::uint8_t>(name_end - name.begin())};
}

bool Reader::has_magic(Step step)
{
    FieldBytes<header::magic> magic;
    read_filled(header::magic.offset, magic, step);
    return is_magic(magic);
}

std::int16_t Reader::entry_count(Step step)
{
    // Left uninitialised because read_filled writes every byte; a file that ends before this field
    // counts 0 entries.
    FieldBytes<header::entry_count> count;
    read_filled(header::entry_count.offset, count, step);
    return decode_int16(count);
}

Entry Reader::entry(std::int32_t number, Step step)
{
    std::array<std::byte, entry_size> raw;
    read_filled(entry_offset(number), raw, step);
    return entry_of(number, raw);
}

std::vector<Entry> Reader::entries(std::int32_t first, std::int32_t count, Step step)
{
    // One read fetches the whole run: first 3 and count 2 take 64 bytes at offset 128. The count
    // must not be negative, since the cast would make it huge.
    std::vector<std::byte> raw(static_cast<std::size_t>(count) * entry_size);
    read_filled(entry_offset(first), raw, step);
    std::vector<Entry> result;
    result.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const auto at = raw.begin() + static_cast<std::ptrdiff_t>(i) * std::ptrdiff_t{entry_size};
        std::array<std::byte, entry_size> one;
        std::copy(at, at + std::ptrdiff_t{entry_size}, one.begin());
        result.push_back(entry_of(first + i, one));
    }
    return result;
}

Entry Reader::entry_fields(std::int32_t number, const EntrySteps& steps)
{
    // Zeroed because only three fields are read: bytes 12 to 15 and 24 to 31 stay zero here,
    // whatever the file holds there.
    std::array<std::byte, entry_size> raw{};
    read_filled(entry_field_offset(number, entry::name), field_in<entry::name>(raw), steps.name);
    const std::int64_t offset_at = entry_field_offset(number, entry::data_offset);
    read_filled(offset_at, field_in<entry::data_offset>(raw), steps.data_offset);
    read_filled(offset_at + entry::data_offset.size, field_in<entry::data_length>(raw), steps.data_length);
    return entry_of(number, raw);
}

void Reader::read_member(const Entry& entry, std::int64_t position, std::span<std::byte> into, Step step)
{
    if (into.empty()) return;
    // Added in 64 bits, as an offset near the 32-bit limit plus a position would overflow.
    const std::int64_t first = std::int64_t{entry.data_offset} + position;
    const std::int64_t last = first + static_cast<std::int64_t>(into.size()) - 1;
    if (first < 0) throw OutOfRange{entry.number, first};
    // Names the first offset out of reach: 10 bytes from 2147483640 end at 2147483649, so
    // 2147483647 is reported and nothing is read.
    if (last > max_offset) throw OutOfRange{entry.number, max_offset + 1};
    read_filled(first, into, step);
}

void Reader::read_filled(std::int64_t offset, std::span<std::byte> into, Step step)
{
    // The cap keeps the fill's start inside the buffer even if a source reports more than was
    // asked.
    const std::size_t found = std::min(source_.read_at(offset, into, step), into.size());
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(found), into.end(), std::byte{0});
}

}  // namespace folder
