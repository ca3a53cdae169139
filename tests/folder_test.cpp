#include <gtest/gtest.h>

#include <array>
#include <string>

#include "folder/folder.hpp"

namespace {

template <std::size_t N>
std::array<std::byte, N> bytes_of(const std::string& text)
{
    std::array<std::byte, N> bytes{};
    for (std::size_t i = 0; i < N && i < text.size(); ++i) bytes[i] = static_cast<std::byte>(text[i]);
    return bytes;
}

TEST(Folder, NameEndsAtFirstZeroOrTakesAllTwelveBytes)
{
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

TEST(Folder, IntegersAreLittleEndianTwosComplement)
{
    EXPECT_EQ(folder::decode_int16(bytes_of<2>("\x02\x00")), 2);
    EXPECT_EQ(folder::decode_int16(bytes_of<2>("\xff\x7f")), 32767);
    EXPECT_EQ(folder::decode_int16(bytes_of<2>(std::string("\x00\x80", 2))), -32768);
    EXPECT_EQ(folder::decode_int32(bytes_of<4>("\x80\x00\x00\x00")), 128);
    EXPECT_EQ(folder::decode_int32(bytes_of<4>("\x01\x02\x03\x04")), 0x04030201);
    EXPECT_EQ(folder::decode_int32(bytes_of<4>("\xff\xff\xff\xff")), -1);
    EXPECT_EQ(folder::decode_int32(bytes_of<4>(std::string("\x00\x00\x00\x80", 4))), INT32_MIN);
}

TEST(Folder, MagicIsExactToTheByte)
{
    EXPECT_TRUE(folder::is_magic(bytes_of<20>("Velkrune File Folder")));
    EXPECT_FALSE(folder::is_magic(bytes_of<20>("velkrune File Folder")));
    EXPECT_FALSE(folder::is_magic(bytes_of<20>("Velkrune File Folde")));
    EXPECT_FALSE(folder::is_magic(bytes_of<20>("")));
}

TEST(Folder, EntriesStartAfterTheHeaderUpToTheLargestCount)
{
    EXPECT_EQ(folder::entry_field_offset(1, folder::entry::name), 64);
    EXPECT_EQ(folder::entry_field_offset(2, folder::entry::data_offset), 96 + 16);
    EXPECT_EQ(folder::entry_field_offset(1023, folder::entry::name), 32 + 32 * 1023);
    EXPECT_EQ(folder::entry_field_offset(32767, folder::entry::name), 1'048'576);
    EXPECT_EQ(folder::entry_field_offset(32767, folder::entry::data_length), 1'048'596);
}

}  // namespace
