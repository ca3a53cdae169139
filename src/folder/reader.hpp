#pragma once
// Reading a folder file through whatever holds its bytes: a file, memory, a
// caller's callbacks. Bytes past the end of the source read as zeros, as the
// DOS tool read them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folder/folder.hpp"
#include "steps/steps.hpp"

namespace folder {

// Handed to the source with each read, so that a caller whose source fails can
// tell which of its reads it was; the reader gives it no meaning.
using Step = steps::Tag;

class Source {
public:
    virtual ~Source() = default;
    // Up to into.size() bytes at offset (>= 0); returns how many the source
    // holds there (fewer only at its end). Refusals are the source's own
    // exceptions; the reader lets them pass.
    virtual std::size_t read_at(std::int64_t offset, std::span<std::byte> into, Step step) = 0;
    virtual std::int64_t size() = 0;
};

struct Entry {
    std::int32_t number;                    // from 1
    std::array<std::byte, entry_size> raw;  // as stored (zeros past the end of the source)
    std::int32_t data_offset;
    std::int32_t data_length;
    // Of the raw name field, the bytes before its first zero: found once, as
    // the survey looks at each name several times.
    std::uint8_t name_length = 0;

    // The stored name's bytes, code page 437, unchanged.
    std::string_view name() const { return {reinterpret_cast<const char*>(raw.data()), name_length}; }
};

// The entry of that number whose 32 bytes are `raw`: the one way to make an
// entry whose name is not empty.
Entry entry_of(std::int32_t number, const std::array<std::byte, entry_size>& raw);

struct EntrySteps {
    Step name{};
    Step data_offset{};
    Step data_length{};
};

// Thrown for a member byte outside 0..max_offset, which the DOS tool could not
// seek to: offset is that byte's, summed without wrapping.
struct OutOfRange {
    std::int32_t number;
    std::int64_t offset;
};

// Entry numbers run from 1 to 32767, the largest count.
class Reader {
public:
    explicit Reader(Source& source) : source_(source) {}

    // The 20 bytes at 0 equal the magic.
    bool has_magic(Step step = {});
    std::int16_t entry_count(Step step = {});
    // One read of the entry's 32 bytes.
    Entry entry(std::int32_t number, Step step = {});
    // One read of the `count` entries from number `first` on, for a reader
    // of the whole directory.
    std::vector<Entry> entries(std::int32_t first, std::int32_t count, Step step = {});
    // The DOS tool's three reads, in its order: the name field, the data
    // offset, the four bytes after it. raw holds only those bytes, zeros
    // elsewhere.
    Entry entry_fields(std::int32_t number, const EntrySteps& steps);
    // The member's bytes from position (0-based) on. Throws OutOfRange before
    // reading when any of them lies outside 0..max_offset. position +
    // into.size() must not pass the data length.
    void read_member(const Entry& entry, std::int64_t position, std::span<std::byte> into, Step step = {});

private:
    void read_filled(std::int64_t offset, std::span<std::byte> into, Step step);

    Source& source_;
};

}  // namespace folder
