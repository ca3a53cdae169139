#include <gtest/gtest.h>

#include "console/console.hpp"

namespace {

TEST(Lines, RedirectedLinesAreTheBytesWithDosLineEnds)
{
    EXPECT_EQ(console::redirected_line("A.DAT written"), "A.DAT written\r\n");
    EXPECT_EQ(console::redirected_line(std::string("a\rb\nc\0d\x1b\xff\t", 10)), "a\r\nb\r\nc" "d\x1b\xff\t\r\n");
    EXPECT_EQ(console::redirected_line(""), "\r\n");
}

TEST(Lines, TerminalLinesShowControlsAndStrayBytesAsGlyphs)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain ASCII ~", "plain ASCII ~\r\n"},
        {"\x1b[31mRED", "\u2190[31mRED\r\n"},
        {"a\tb\x07\x7f", "a\u25CBb\u2022\u2302\r\n"},
        {"\x01\x1f", "\u263A\u25BC\r\n"},
        {"one\rtwo\nthree", "one\r\ntwo\r\nthree\r\n"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\r\n"},
        // C1 controls, a CSI among them, are no printable characters.
        {"\xc2\x9b" "2J", "\u252C\u00A22J\r\n"},
        // Bytes outside valid UTF-8: stray continuations, overlong forms,
        // surrogates, a sequence cut short, and what can never start one.
        {"\x80\xff", "\u00C7\u00A0\r\n"},
        {"\xc0\xaf", "\u2514\u00BB\r\n"},
        {"\xed\xa0\x80", "\u03C6\u00E1\u00C7\r\n"},
        {"\xe2\x82", "\u0393\u00E9\r\n"},
        {"\xf5\x80", "\u2321\u00C7\r\n"},
        // Valid UTF-8 that prints nothing but acts on the text around it:
        // the right-to-left override, a line separator, a noncharacter, the
        // right-to-left mark, an isolate, private use, a soft hyphen.
        {"\u202eTXT.EXE", "\u0393\u00C7\u00ABTXT.EXE\r\n"},
        {"a\u2028b", "a\u0393\u00C7\u00BFb\r\n"},
        {"\uffff", "\u2229\u2510\u2510\r\n"},
        {"\u200f", "\u0393\u00C7\u00C5\r\n"},
        {"\u2066", "\u0393\u00FC\u00AA\r\n"},
        {"\ue000", "\u03B5\u00C7\u00C7\r\n"},
        {"\xc2\xad", "\u252C\u00A1\r\n"},
        {"\U0010FFFD", "\u2320\u00C5\u2510\u255C\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(console::terminal_line(c.text), c.shown) << c.text;
    }
}

}  // namespace

namespace {

TEST(Lines, CodePage437LinesShowEveryByteAsItsGlyph)
{
    EXPECT_EQ(console::code_page_437_line("A.DAT written"), "A.DAT written\r\n");
    EXPECT_EQ(console::code_page_437_line(std::string("\x1b\t\x7f\x80\xe9\xff\r\n\0x", 10)),
              "\u2190\u25CB\u2302\u00C7\u0398\u00A0\r\n\r\nx\r\n");
    // Valid UTF-8 is bytes like any other: the screen knew no UTF-8.
    EXPECT_EQ(console::code_page_437_line("caf\xc3\xa9"), "caf\u251C\u2310\r\n");
}

}  // namespace
