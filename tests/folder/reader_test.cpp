#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "folder/memory_source.hpp"
#include "folder/reader.hpp"

namespace {

using folder::Step;

struct Read {
    std::int64_t offset;
    std::size_t size;
    Step step;

    bool operator==(const Read&) const = default;
};

struct Refused {
    Step step;
};

// A folder file in memory that records every read and can refuse one.
class MemorySource final : public folder::Source {
public:
    explicit MemorySource(std::string bytes, std::optional<std::size_t> refused_read = std::nullopt)
        : bytes_(std::move(bytes)), refused_read_(refused_read)
    {
    }

    std::size_t read_at(std::int64_t offset, std::span<std::byte> into, Step step) override
    {
        if (refused_read_ == reads.size()) throw Refused{step};
        reads.push_back({offset, into.size(), step});
        return memory_.read_at(offset, into, step);
    }

    std::int64_t size() override { return memory_.size(); }

    std::vector<Read> reads;

private:
    std::string bytes_;
    folder::MemorySource memory_{std::as_bytes(std::span(bytes_))};
    std::optional<std::size_t> refused_read_;
};

template <std::size_t N>
std::string text_of(const std::array<std::byte, N>& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), N);
}

std::string header(std::int16_t count)
{
    return text_of(folder::encode_header(count));
}

std::string entry(std::string_view name, std::int32_t data_offset, std::int32_t data_length)
{
    return text_of(folder::encode_entry(name, data_offset, data_length));
}

std::array<std::byte, 32> bytes_of(const std::string& text)
{
    std::array<std::byte, 32> bytes{};
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
    return bytes;
}

constexpr Step step(std::uint16_t tag)
{
    return Step{tag};
}

TEST(Reader, MagicIsTheFirstTwentyBytesWithZerosPastTheEnd)
{
    const struct {
        std::string file;
        bool magic;
    } cases[] = {
        {header(1), true},
        {"Velkrune File Folder", true},
        {"Velkrune File Folder and more", true},
        {"velkrune File Folder" + std::string(44, '\0'), false},
        {"Velkrune File Folde", false},
        {"Velkrune File Folde" + std::string(1, '\0'), false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MemorySource source(c.file);
        EXPECT_EQ(folder::Reader(source).has_magic(step(7)), c.magic);
        EXPECT_EQ(source.reads, (std::vector<Read>{{0, 20, step(7)}}));
    }
}

TEST(Reader, CountIsSignedSixteenBitsAtThirtyFour)
{
    const struct {
        std::string file;
        std::int16_t count;
    } cases[] = {
        {header(2), 2},
        {header(0), 0},
        {header(-1), -1},
        {header(-32768), -32768},
        {header(32767), 32767},
        {header(5).substr(0, 35), 5},
        {header(5).substr(0, 34), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        MemorySource source(c.file);
        EXPECT_EQ(folder::Reader(source).entry_count(step(9)), c.count);
        EXPECT_EQ(source.reads, (std::vector<Read>{{34, 2, step(9)}}));
    }
}

TEST(Reader, EntryKeepsAllThirtyTwoBytesAsStored)
{
    // The bytes the format leaves undefined, and the name's bytes after its
    // zero, are not zero here.
    const std::string stored = std::string("AB.C\0junk!!!", 12) + "undf" + entry("", 1000, 20).substr(16, 8) +
                               "\x01\x02\x03\x04\x05\x06\x07\xff";
    MemorySource source(header(1) + stored);
    const folder::Entry read = folder::Reader(source).entry(1, step(3));
    EXPECT_EQ(read.number, 1);
    EXPECT_EQ(read.raw, bytes_of(stored));
    EXPECT_EQ(read.name(), "AB.C");
    EXPECT_EQ(read.data_offset, 1000);
    EXPECT_EQ(read.data_length, 20);
    EXPECT_EQ(source.reads, (std::vector<Read>{{64, 32, step(3)}}));
}

TEST(Reader, EntryFieldsAreThreeReadsEachWithItsStep)
{
    const std::string stored = std::string("AB.C\0junk!!!", 12) + "undf" + entry("", -7, 99).substr(16, 8) +
                               "\x01\x02\x03\x04\x05\x06\x07\xff";
    MemorySource source(header(2) + entry("FIRST", 0, 0) + stored);
    const folder::Entry read = folder::Reader(source).entry_fields(2, {step(0x16A), step(0x20F), step(0x223)});
    EXPECT_EQ(source.reads, (std::vector<Read>{{96, 12, step(0x16A)}, {112, 4, step(0x20F)}, {116, 4, step(0x223)}}));
    EXPECT_EQ(read.number, 2);
    EXPECT_EQ(read.raw, bytes_of(stored.substr(0, 12) + std::string(4, '\0') + stored.substr(16, 8)));
    EXPECT_EQ(read.name(), "AB.C");
    EXPECT_EQ(read.data_offset, -7);
    EXPECT_EQ(read.data_length, 99);
}

TEST(Reader, EntryPastTheEndOfTheFileReadsAsZeros)
{
    const std::string file = header(3) + entry("A.DAT", 128, 10) + entry("B.DAT", 300, 5).substr(0, 20);
    const struct {
        std::int32_t number;
        std::string raw;
        folder::EntryFields fields;
    } cases[] = {
        {1, entry("A.DAT", 128, 10), {"A.DAT", 128, 10}},
        {2, entry("B.DAT", 300, 0), {"B.DAT", 300, 0}},
        {3, std::string(32, '\0'), {"", 0, 0}},
        {32767, std::string(32, '\0'), {"", 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        MemorySource source(file);
        folder::Reader reader(source);
        for (const folder::Entry& read : {reader.entry(c.number), reader.entry_fields(c.number, {})}) {
            EXPECT_EQ(read.raw, bytes_of(c.raw));
            EXPECT_EQ((folder::EntryFields{std::string(read.name()), read.data_offset, read.data_length}), c.fields);
        }
    }
}

TEST(Reader, ARefusedReadPassesThroughWithItsStep)
{
    const std::string file = header(1) + entry("A.DAT", 96, 4) + "data";
    const folder::EntrySteps steps{step(1), step(2), step(3)};
    for (std::size_t refused = 0; refused < 3; ++refused) {
        SCOPED_TRACE(refused);
        MemorySource source(file, refused);
        try {
            folder::Reader(source).entry_fields(1, steps);
            ADD_FAILURE() << "no refusal";
        } catch (const Refused& refusal) {
            EXPECT_EQ(refusal.step, step(static_cast<std::uint16_t>(refused + 1)));
        }
    }
    const auto refusal_of = [&](auto read) -> std::optional<Step> {
        MemorySource source(file, 0);
        folder::Reader reader(source);
        try {
            read(reader);
        } catch (const Refused& refusal) {
            return refusal.step;
        }
        return std::nullopt;
    };
    std::array<std::byte, 4> member;
    const folder::Entry data{1, {}, 96, 4};
    EXPECT_EQ(refusal_of([](folder::Reader& r) { r.has_magic(step(4)); }), step(4));
    EXPECT_EQ(refusal_of([](folder::Reader& r) { r.entry_count(step(5)); }), step(5));
    EXPECT_EQ(refusal_of([](folder::Reader& r) { r.entry(1, step(6)); }), step(6));
    EXPECT_EQ(refusal_of([&](folder::Reader& r) { r.read_member(data, 0, member, step(8)); }), step(8));
}

std::string read_member(const std::string& file, std::int32_t data_offset, std::int64_t position, std::size_t size)
{
    MemorySource source(file);
    std::string bytes(size, 'x');
    folder::Reader(source).read_member({1, {}, data_offset, 1000}, position,
                                       std::as_writable_bytes(std::span(bytes)), step(0x271));
    EXPECT_EQ(source.reads, (std::vector<Read>{{data_offset + position, size, step(0x271)}}));
    return bytes;
}

TEST(Reader, MemberBytesPastTheEndOfTheFileAreZeros)
{
    const std::string file = header(1) + entry("A", 96, 10) + "0123456789";
    EXPECT_EQ(read_member(file, 96, 0, 10), "0123456789");
    EXPECT_EQ(read_member(file, 96, 3, 4), "3456");
    EXPECT_EQ(read_member(file, 100, 4, 8), std::string("89\0\0\0\0\0\0", 8));
    EXPECT_EQ(read_member(file, 200, 0, 3), std::string(3, '\0'));
    EXPECT_EQ(read_member(file, 0, 9, 4), "File");
}

TEST(Reader, MemberBytesMustLieWithinTheDosOffsets)
{
    const struct {
        std::int32_t data_offset;
        std::int64_t position;
        std::size_t size;
        std::optional<std::int64_t> refused_at;
    } cases[] = {
        {2'147'483'646, 0, 1, std::nullopt},
        {2'147'483'640, 6, 1, std::nullopt},
        {2'147'483'000, 0, 647, std::nullopt},
        {2'147'483'000, 0, 648, 2'147'483'647},
        {2'147'483'646, 0, 2, 2'147'483'647},
        {2'147'483'640, 7, 1, 2'147'483'647},
        {INT32_MAX, 0, 1, 2'147'483'647},
        {INT32_MAX, 2'147'483'000, 1, 2'147'483'647},
        {-1, 0, 1, -1},
        {-5, 0, 10, -5},
        {-5, 5, 10, std::nullopt},
        {INT32_MIN, 0, 1, INT32_MIN},
        {INT32_MIN, INT32_MAX, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.data_offset << " + " << c.position << ", " << c.size << " bytes");
        MemorySource source(header(1));
        folder::Reader reader(source);
        std::vector<std::byte> into(c.size);
        const folder::Entry member{3, {}, c.data_offset, INT32_MAX};
        if (!c.refused_at) {
            EXPECT_NO_THROW(reader.read_member(member, c.position, into));
            continue;
        }
        try {
            reader.read_member(member, c.position, into);
            ADD_FAILURE() << "not refused";
        } catch (const folder::OutOfRange& refusal) {
            EXPECT_EQ(refusal.number, 3);
            EXPECT_EQ(refusal.offset, *c.refused_at);
        }
        EXPECT_TRUE(source.reads.empty());
    }
}

}  // namespace
