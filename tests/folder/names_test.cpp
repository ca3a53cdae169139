#include <gtest/gtest.h>

#include <set>
#include <string>

#include "folder/names.hpp"

namespace {

using folder::FileName;
using folder::NameRule;
using folder::Platform;

FileName kept(std::string name)
{
    return {std::move(name), std::nullopt};
}

FileName refused(NameRule rule)
{
    return {{}, rule};
}

TEST(Names, OneTableForBothPlatforms)
{
    const struct {
        std::string stored;
        FileName posix;
        FileName windows;
    } cases[] = {
        {"A.DAT", kept("A.DAT"), kept("A.DAT")},
        {"ABCDEFGH.IJK", kept("ABCDEFGH.IJK"), kept("ABCDEFGH.IJK")},
        {"readme.txt", kept("readme.txt"), kept("readme.txt")},
        {"\x80\xe9\xff.DAT", kept("\x80\xe9\xff.DAT"), kept("\x80\xe9\xff.DAT")},
        {"A B", kept("A B"), kept("A B")},
        {"", refused(NameRule::empty), refused(NameRule::empty)},
        {"A:B", refused(NameRule::drive_or_directory), refused(NameRule::drive_or_directory)},
        {"C:", refused(NameRule::drive_or_directory), refused(NameRule::drive_or_directory)},
        {"A\\B", refused(NameRule::drive_or_directory), refused(NameRule::drive_or_directory)},
        {"A/B", refused(NameRule::drive_or_directory), refused(NameRule::drive_or_directory)},
        {".:*", refused(NameRule::drive_or_directory), refused(NameRule::drive_or_directory)},
        {".HIDDEN", refused(NameRule::leading_dot), refused(NameRule::leading_dot)},
        {"..", refused(NameRule::leading_dot), refused(NameRule::leading_dot)},
        {".*\x01", refused(NameRule::leading_dot), refused(NameRule::leading_dot)},
        {"*.DAT", refused(NameRule::wildcard), refused(NameRule::wildcard)},
        {"A?", refused(NameRule::wildcard), refused(NameRule::wildcard)},
        {"?\x01<", refused(NameRule::wildcard), refused(NameRule::wildcard)},
        {"A\x01.DAT", refused(NameRule::control_byte), refused(NameRule::control_byte)},
        {"\t", refused(NameRule::control_byte), refused(NameRule::control_byte)},
        {"A\x1f", refused(NameRule::control_byte), refused(NameRule::control_byte)},
        {"A\x7f", refused(NameRule::control_byte), refused(NameRule::control_byte)},
        {std::string("A\0B", 3), refused(NameRule::control_byte), refused(NameRule::control_byte)},
        {"<\x01", refused(NameRule::control_byte), refused(NameRule::control_byte)},
        {"A<B", kept("A<B"), refused(NameRule::windows_character)},
        {"A>B", kept("A>B"), refused(NameRule::windows_character)},
        {"A\"B", kept("A\"B"), refused(NameRule::windows_character)},
        {"A|B", kept("A|B"), refused(NameRule::windows_character)},
        {"|   ", kept("|"), refused(NameRule::windows_character)},
        {"   ", refused(NameRule::blank), refused(NameRule::blank)},
        {" ", refused(NameRule::blank), refused(NameRule::blank)},
        {"A.DAT       ", kept("A.DAT"), kept("A.DAT")},
        {" . ", kept(" ."), refused(NameRule::blank)},
        {"A. . ", kept("A. ."), kept("A")},
        {"A.DAT.", kept("A.DAT."), kept("A.DAT")},
        {"CON", kept("CON"), refused(NameRule::device_name)},
        {"con.txt", kept("con.txt"), refused(NameRule::device_name)},
        {"Nul", kept("Nul"), refused(NameRule::device_name)},
        {"AUX  .DAT", kept("AUX  .DAT"), refused(NameRule::device_name)},
        {"PRN.A.B", kept("PRN.A.B"), refused(NameRule::device_name)},
        {"CON. . ", kept("CON. ."), refused(NameRule::device_name)},
        {"com1", kept("com1"), refused(NameRule::device_name)},
        {"LPT9.X", kept("LPT9.X"), refused(NameRule::device_name)},
        {"COM0", kept("COM0"), refused(NameRule::device_name)},
        {"lpt\xFD.txt", kept("lpt\xFD.txt"), refused(NameRule::device_name)},
        {"CONIN$", kept("CONIN$"), refused(NameRule::device_name)},
        {"conout$.x", kept("conout$.x"), refused(NameRule::device_name)},
        {"CONOUT", kept("CONOUT"), kept("CONOUT")},
        {"COM10", kept("COM10"), kept("COM10")},
        {"CONX", kept("CONX"), kept("CONX")},
        {" CON", kept(" CON"), kept(" CON")},
        {"XCON.DAT", kept("XCON.DAT"), kept("XCON.DAT")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(folder::file_name(c.stored, Platform::posix), c.posix);
        EXPECT_EQ(folder::file_name(c.stored, Platform::windows), c.windows);
    }
}

TEST(Names, EveryRuleHasItsOwnText)
{
    std::set<std::string_view> texts;
    for (const NameRule rule : {NameRule::empty, NameRule::drive_or_directory, NameRule::leading_dot,
                                NameRule::wildcard, NameRule::control_byte, NameRule::blank,
                                NameRule::windows_character, NameRule::device_name}) {
        EXPECT_TRUE(folder::explain(rule).starts_with("the name "));
        texts.insert(folder::explain(rule));
    }
    EXPECT_EQ(texts.size(), 8u);
}

// Only a to z and A to Z have a case: DOS left every other byte alone.
TEST(Names, CaseIsAsciiOnly)
{
    EXPECT_EQ(folder::ascii_upper_case("readme.txt @[`{ \x82\xe9"), "README.TXT @[`{ \x82\xe9");
    EXPECT_EQ(folder::ascii_lower_case("README.TXT @[`{ \x90\xc9"), "readme.txt @[`{ \x90\xc9");
    const struct {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"readme.txt", "README.TXT", true},
        {"", "", true},
        {"ReadMe", "rEADmE", true},
        {"A", "A ", false},
        {"[", "{", false},
        {"@", "`", false},
        {"\x82", "\x90", false},
        {"\xe9", "\xc9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(folder::equal_ignoring_ascii_case(c.a, c.b), c.equal);
    }
}

TEST(Names, EightThreeIsOneToEightBytesAndAnExtensionOfUpToThree)
{
    const struct {
        std::string name;
        bool is_8_3;
    } cases[] = {
        {"A", true},         {"ABCDEFGH", true},  {"ABCDEFGH.IJK", true}, {"README.TXT", true},
        {"ABC.", true},      {"A.B", true},       {"ABCDEFGHI", false},   {"ABCDEFGHI.J", false},
        {"ABC.DEFG", false}, {"A.B.C", false},    {".ABC", false},        {"", false},
        {"readme.text", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folder::is_8_3(c.name), c.is_8_3);
    }
}

}  // namespace
