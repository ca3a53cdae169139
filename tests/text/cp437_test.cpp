/*
 * Checks the conversion between code page 437 bytes and UTF-8 text in both directions, with a
 * table of cases for each, then ties them together with a round trip over bytes 1 to 255. Zero
 * stays out of that trip: its glyph is empty, so it vanishes on the way to text and nothing could
 * bring it back. The last test is separate and judges raw bytes by the control codes they hold.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/cp437.hpp"

namespace {

TEST(CodePage437, GlyphsAreWhatTheDosScreenShowed)
{
    const struct {
        unsigned char byte;
        std::string_view glyph;
    } cases[] = {
        {0, ""},     {1, "☺"},   {10, "◙"},   {13, "♪"},   {31, "▼"},   {32, " "},
        {'A', "A"},  {'~', "~"}, {127, "⌂"},  {128, "Ç"},  {130, "é"},  {144, "É"},
        {158, "₧"},  {176, "░"}, {205, "═"},  {225, "ß"},  {230, "µ"},  {249, "∙"},
        {250, "·"},  {254, "■"}, {255, "\u00A0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.byte});
        EXPECT_EQ(text::cp437_glyph(c.byte), c.glyph);
    }
}

TEST(CodePage437, BytesToText)
{
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"README.TXT", "README.TXT"},
        {"\x82T\x90.DAT", "éTÉ.DAT"},
        {"\x01\x0a\x0d\x7f", "☺◙♪⌂"},
        {std::string("A\0B", 3), "AB"},
        {"\xe1\xff", "ß\u00A0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::from_cp437(c.bytes), c.text);
    }
}

TEST(CodePage437, TextToBytes)
{
    // One character without a byte refuses the whole text, as in Aβ. A raw newline is refused
    // although byte 10 exists, because that byte's text is ◙. Cut UTF-8 is refused too: e2 98 is ☺
    // without its last byte ba.
    const struct {
        std::string text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", ""},
        {"README.TXT", "README.TXT"},
        {"éTÉ.DAT", "\x82T\x90.DAT"},
        {"☺◙♪⌂", "\x01\x0a\x0d\x7f"},
        {"ß\u00A0µ", "\xe1\xff\xe6"},
        {"€", std::nullopt},
        {"Aβ", std::nullopt},  // the DOS screen showed byte 225 as ß
        {"\n", std::nullopt},
        {"\x7f", std::nullopt},
        {std::string("\0", 1), std::nullopt},
        {"\xff", std::nullopt},
        {"A\xc3", std::nullopt},
        {"\xe2\x98", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::to_cp437(c.text), c.bytes);
    }
}

TEST(CodePage437, EveryByteButZeroComesBack)
{
    std::string all;
    // The counter is wider than a byte so that it can reach 256 and end the loop.
    for (unsigned byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(text::to_cp437(text::from_cp437(one)), one);
        all += one;
    }
    EXPECT_EQ(text::to_cp437(text::from_cp437(all)), all);
}

TEST(CodePage437, TextIsWhatHoldsNoControlButLayoutOnes)
{
    using namespace std::string_literals;
    // Byte 0x7f and the box characters pass.
    const struct {
        std::string bytes;
        bool text;
    } cases[] = {
        {"", true},
        {"Line one\r\nline two\ttabbed\f\x1a", true},
        {"\xc9\xcd\xbb box \xb0\xb1\xb2 \x7f", true},
        {"ends in NUL\0"s, false},
        {"\x07 bell", false},
        {"escape \x1b[0m", false},
        {"\x0e", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(text::reads_as_text(c.bytes), c.text);
    }
}

}  // namespace
