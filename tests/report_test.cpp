/*
 * Checks, byte for byte, the texts given for an error and three ways of writing a line of output.
 * An error yields a message, a report that adds module and address, or the address alone. A line
 * is written as plain bytes for redirected output, as UTF-8 for a terminal, or as code page 437
 * glyphs; all three end it in CR LF.
 */
#include <gtest/gtest.h>

#include "report/report.hpp"

namespace {

using report::ErrorNumber;
using report::Statement;

TEST(Report, EveryNumberHasItsTextAndOthersAreUnprintable)
{
    // 0, 53 and 255 have no text of their own. 53 lies between 52 and 57, which have one, so a
    // lookup by range would fail here.
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {7, "Out of memory"},           {24, "Device timeout"},
        {25, "Device fault"},           {52, "Bad file name or number"},
        {57, "Device I/O error"},       {61, "Disk full"},
        {63, "Bad record number"},      {64, "Bad file name"},
        {67, "Too many files"},         {68, "Device unavailable"},
        {70, "Permission denied"},      {71, "Disk not ready"},
        {72, "Disk-media error"},       {75, "Path/File access error"},
        {76, "Path not found"},         {0, "Unprintable error"},
        {53, "Unprintable error"},      {255, "Unprintable error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report::message_text(static_cast<ErrorNumber>(c.number)), c.text) << c.number;
    }
}

TEST(Report, ReportIsOneLineAfterAnEmptyOne)
{
    EXPECT_EQ(report::report_text({ErrorNumber::disk_full, Statement::write_member_byte}),
              "\r\nDisk full in module KELPO    at address 0ABC:0285\r\n");
    EXPECT_EQ(report::location_text(Statement::open_folder), "0ABC:007B");
    EXPECT_EQ(report::location_text(Statement::close_folder), "0ABC:02E5");
}

TEST(Report, RedirectedLinesAreTheBytesWithDosLineEnds)
{
    EXPECT_EQ(report::redirected_line("A.DAT written"), "A.DAT written\r\n");
    // The length is given because the NUL would otherwise end the text after five bytes. The NUL
    // is dropped, a lone CR or LF becomes CR LF, and the other control bytes pass unchanged.
    EXPECT_EQ(report::redirected_line(std::string("a\rb\nc\0d\x1b\xff\t", 10)), "a\r\nb\r\nc" "d\x1b\xff\t\r\n");
    EXPECT_EQ(report::redirected_line(""), "\r\n");
}

TEST(Report, TerminalLinesShowControlsAndStrayBytesAsGlyphs)
{
    // Bytes that form no printable character are shown one by one as code page 437 glyphs: C2 9B
    // becomes U+252C and U+00A2.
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report::terminal_line(c.text), c.shown) << c.text;
    }
}

}  // namespace

namespace {

TEST(Report, CodePage437LinesShowEveryByteAsItsGlyph)
{
    EXPECT_EQ(report::code_page_437_line("A.DAT written"), "A.DAT written\r\n");
    // CR and LF count separately, so the pair gives two line ends; the NUL leaves nothing, and FF
    // becomes a no-break space.
    EXPECT_EQ(report::code_page_437_line(std::string("\x1b\t\x7f\x80\xe9\xff\r\n\0x", 10)),
              "\u2190\u25CB\u2302\u00C7\u0398\u00A0\r\n\r\nx\r\n");
    // Valid UTF-8 is bytes like any other: the screen knew no UTF-8.
    EXPECT_EQ(report::code_page_437_line("caf\xc3\xa9"), "caf\u251C\u2310\r\n");
}

}  // namespace
