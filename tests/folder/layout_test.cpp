/*
 * Pins down the byte layout of a folder file: a 64-byte header with the magic at 0 and the count
 * at 34, then 32-byte entries with the name at 0, the data offset at 16 and the length at 20.
 * Expected bytes are mostly spelled out by hand and passed through bytes_of; a final round trip
 * covers extreme values.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <stdexcept>
#include <string>

#include "folder/folder.hpp"

namespace {

// Fills the rest with zeros when the text is shorter than N and drops what is beyond N, so cases
// need to spell out only the leading bytes.
template <std::size_t N>
std::array<std::byte, N> bytes_of(const std::string& text)
{
    std::array<std::byte, N> bytes{};
    for (std::size_t i = 0; i < N && i < text.size(); ++i) bytes[i] = static_cast<std::byte>(text[i]);
    return bytes;
}

TEST(Folder, NameEndsAtFirstZeroOrTakesAllTwelveBytes)
{
    // Fields with zeros inside are built with an explicit length, since a plain literal would end
    // at the first zero. Bytes after that zero are ignored, but trailing spaces belong to the
    // name.
    const struct {
        std::string field;
        std::string name;
    } cases[] = {
        {std::string("ABC.DAT\0\0\0\0\0", 12), "ABC.DAT"},
        {std::string("ABC\0DEF\0\0\0\0\0", 12), "ABC"},
        {"ABCDEFGH.IJK", "ABCDEFGH.IJK"},
        {std::string(12, '\0'), ""},
        {"A.DAT       ", "A.DAT       "},
        {std::string("readme.txt\0\0", 12), "readme.txt"},
        {std::string("\xff\x80\x01:/\\*?. \0x", 12), "\xff\x80\x01:/\\*?. "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folder::decode_name(bytes_of<12>(c.field)), c.name);
    }
}

// Written out by hand, so that the decoders and encoders are checked against
// the format and not only against each other.
TEST(Folder, IntegersAreLittleEndianTwosComplement)
{
    const struct {
        std::string bytes;
        std::int16_t value;
    } int16_cases[] = {
        {std::string("\x02\x00", 2), 2},
        {"\xff\x7f", 32767},
        {std::string("\x00\x80", 2), -32768},
        {"\xff\xff", -1},
    };
    for (const auto& c : int16_cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(folder::decode_int16(bytes_of<2>(c.bytes)), c.value);
        EXPECT_EQ(folder::encode_int16(c.value), bytes_of<2>(c.bytes));
    }
    const struct {
        std::string bytes;
        std::int32_t value;
    } int32_cases[] = {
        {std::string("\x80\x00\x00\x00", 4), 128},
        {"\x01\x02\x03\x04", 0x04030201},
        {"\xff\xff\xff\xff", -1},
        {std::string("\x00\x00\x00\x80", 4), INT32_MIN},
        {"\xfe\xff\xff\x7f", 2'147'483'646},
    };
    for (const auto& c : int32_cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(folder::decode_int32(bytes_of<4>(c.bytes)), c.value);
        EXPECT_EQ(folder::encode_int32(c.value), bytes_of<4>(c.bytes));
    }
}

TEST(Folder, MagicIsExactToTheByte)
{
    EXPECT_TRUE(folder::is_magic(bytes_of<20>("Velkrune File Folder")));
    EXPECT_FALSE(folder::is_magic(bytes_of<20>("velkrune File Folder")));
    // One letter short, so bytes_of puts a zero where the final 'r' belongs.
    EXPECT_FALSE(folder::is_magic(bytes_of<20>("Velkrune File Folde")));
    EXPECT_FALSE(folder::is_magic(bytes_of<20>("")));
}

TEST(Folder, EntriesStartAfterTheHeaderUpToTheLargestCount)
{
    // Entries count from 1 and start at 32 + 32 * number: entry 1 at 64, entry 2 at 96, entry
    // 32767 at 1048576.
    EXPECT_EQ(folder::entry_field_offset(1, folder::entry::name), 64);
    EXPECT_EQ(folder::entry_field_offset(2, folder::entry::data_offset), 96 + 16);
    EXPECT_EQ(folder::entry_field_offset(1023, folder::entry::name), 32 + 32 * 1023);
    EXPECT_EQ(folder::entry_field_offset(32767, folder::entry::name), 1'048'576);
    EXPECT_EQ(folder::entry_field_offset(32767, folder::entry::data_length), 1'048'596);
}

TEST(Folder, HeaderIsTheMagicTheCountAndZeros)
{
    const std::string magic = "Velkrune File Folder";
    // 20 bytes of magic and 14 zeros put the count at byte 34; the remaining 28 bytes are zeros.
    EXPECT_EQ(folder::encode_header(2), bytes_of<64>(magic + std::string(14, '\0') + std::string("\x02\x00", 2)));
    EXPECT_EQ(folder::encode_header(-32768),
              bytes_of<64>(magic + std::string(14, '\0') + std::string("\x00\x80", 2)));
}

TEST(Folder, EntryIsTheNamePaddedTheOffsetTheLengthAndZeros)
{
    // These are 24 bytes: the name, four zeros, then 0x03020180 and -1 with the low byte first.
    // bytes_of adds the last eight zeros.
    const std::string field =
        std::string("ABC.DAT\0\0\0\0\0", 12) + std::string(4, '\0') + "\x80\x01\x02\x03" + "\xff\xff\xff\xff";
    EXPECT_EQ(folder::encode_entry("ABC.DAT", 0x03020180, -1), bytes_of<32>(field));
    EXPECT_EQ(folder::decode_entry(bytes_of<32>(field)), (folder::EntryFields{"ABC.DAT", 0x03020180, -1}));
}

TEST(Folder, DecodingUndoesEncoding)
{
    // Twelve-byte names fill the field and have no closing zero. Negative offsets and lengths must
    // survive too: neither encoder nor decoder judges them.
    const folder::EntryFields cases[] = {
        {"", 0, 0},
        {"A", 64, 1},
        {"ABCDEFGH.IJK", INT32_MAX, INT32_MAX},
        {"A.DAT       ", -1, -1},
        {"\x01\x7f\x80\xff:/\\*?. .", INT32_MIN, INT32_MIN},
        {"readme.txt", 2'147'483'646, 2'147'483'582},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folder::decode_entry(folder::encode_entry(c.name, c.data_offset, c.data_length)), c);
    }
    for (const std::int16_t count : {0, 1, 2, 32767, -1, -32768}) {
        SCOPED_TRACE(count);
        const auto header = folder::encode_header(count);
        EXPECT_TRUE(folder::is_magic(std::span(header).first<20>()));
        EXPECT_EQ(folder::decode_int16(std::span(header).subspan<34, 2>()), count);
    }
}

TEST(Folder, EncodingRefusesANameLongerThanItsField)
{
    // Thirteen bytes. Cutting the name to twelve would store "ABCDEFGH.IJK", a different name, so
    // encoding must throw.
    EXPECT_THROW(folder::encode_entry("ABCDEFGH.IJKL", 0, 0), std::length_error);
}

}  // namespace
