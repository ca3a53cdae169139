// Names: code page 437 text shown as Unicode and written as UTF-8 file
// names, patterns typed in UTF-8, raw bytes kept on request, and nothing
// that could drive a terminal.

#include <gtest/gtest.h>

#include "vff_support.hpp"

namespace {

using namespace test;

// Extracts the same two members with different options and checks both what is printed and what
// the files are called. The printed names are Unicode even with --raw-names, which changes only
// the names on disk.
TEST(Names, CodePage437BecomesUnicodeOnScreenAndInFileNames)
{
    // 130 é, 144 É, 128 Ç, 225 ß: -L changes ASCII letters only.
    const std::string folder = FolderBuilder().member("\x82t\x82.DAT", "summer").member("\x90\x80\xe1", "x").bytes();
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::vector<std::string> names;
    } cases[] = {
        {{"f.tv1"}, "\u00e9t\u00e9.DAT\n\u00c9\u00c7\u00df\nf.tv1: 2 members, 7 bytes written\n",
         {"f.tv1", "\u00c9\u00c7\u00df", "\u00e9t\u00e9.DAT"}},
        {{"-L", "f.tv1"}, "\u00e9t\u00e9.dat\n\u00c9\u00c7\u00df\nf.tv1: 2 members, 7 bytes written\n",
         {"f.tv1", "\u00c9\u00c7\u00df", "\u00e9t\u00e9.dat"}},
        // Windows file names are UTF-16: there the raw bytes are the same characters.
        {{"--raw-names", "f.tv1"}, "\u00e9t\u00e9.DAT\n\u00c9\u00c7\u00df\nf.tv1: 2 members, 7 bytes written\n",
         windows ? std::vector<std::string>{"f.tv1", "\u00c9\u00c7\u00df", "\u00e9t\u00e9.DAT"}
                 : std::vector<std::string>{"f.tv1", "\x82t\x82.DAT", "\x90\x80\xe1"}},
        {{"-F", "\u00c9*", "f.tv1"}, "\u00c9\u00c7\u00df\nf.tv1: 1 member, 1 byte written\n",
         {"f.tv1", "\u00c9\u00c7\u00df"}},
        {{"-F", "?t?.dat", "f.tv1"}, "\u00e9t\u00e9.DAT\nf.tv1: 1 member, 6 bytes written\n",
         {"f.tv1", "\u00e9t\u00e9.DAT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        write_file(dir / "f.tv1", folder);
        expect_run(dir.path(), c.args, {c.out, "", 0});
        // The list includes f.tv1 itself, so a file left behind or written under a second name
        // also fails the case.
        EXPECT_EQ(dir.names(), c.names);
    }
}

// A pattern is the code page 437 bytes of its characters; one with a
// character the code page lacks names no member, whatever its UTF-8 bytes.
TEST(Names, APatternWithACharacterCodePage437LacksMatchesNoMember)
{
    // \xe2\x82\xac, the UTF-8 of the euro sign, reads as three characters.
    const std::string folder = FolderBuilder().member("\xe2\x82\xac.TXT", "euro?").member("A.TXT", "a").bytes();
    // The euro sign as typed has the very bytes E2 82 AC that begin the first member's name, so
    // comparing bytes without conversion would match it. The second pattern spells those three
    // bytes as code page 437 shows them, and does match.
    const struct {
        std::string pattern;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {"\u20ac*", "", "vff: f.tv1: error: no member matches \"\u20ac*\"\n", 2},
        {"\u0393\u00e9\u00bc*", "euro?", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        TempDir dir;
        write_file(dir / "f.tv1", folder);
        // With -p the member's data goes to the output and no summary follows, so "euro?" is all
        // that is expected there.
        expect_run(dir.path(), {"-p", "-F", c.pattern, "f.tv1"}, {c.out, c.err, c.status});
    }
}

// Checks the listing, which writes the name to the output, and the extraction, which refuses the
// member and writes the name to the error stream.
TEST(Names, ControlBytesShowAsTheirGlyphsNeverAsControls)
{
    TempDir dir;
    write_file(dir / "f.tv1", FolderBuilder().member("A\x01\x1b[2J\x7f", "x").bytes());
    const Result listed = run_vff(dir.path(), {"-l", "f.tv1"});
    EXPECT_EQ(listed.out, "f.tv1: 1 member, 1 byte in a file of 97 bytes\n"
                          "     #      offset      length  name\n"
                          "     1          96           1  A\u263a\u2190[2J\u2302  (error: the name holds a control byte)\n");
    const Result extracted = run_vff(dir.path(), {"f.tv1"});
    EXPECT_EQ(extracted.err, "vff: f.tv1: A\u263a\u2190[2J\u2302: error: not extracted: the name holds a control byte\n");
}

TEST(Names, AFolderFileNameThatHoldsControlsIsShownSafely)
{
    if (windows) GTEST_SKIP() << wine_quotes;
    TempDir dir;
    const Result result = run_vff(dir.path(), {"-t", "a\x1b]0;title\x07\r.tv1"});
    EXPECT_EQ(result.err, "vff: a\u2190]0;title\u2022\u266a.tv1: error: cannot open it: " + no_such_file + "\n");
    EXPECT_EQ(result.status, 2);
}

TEST(Names, FileNamesThatAreNotUtf8StayValidJson)
{
    if (windows) GTEST_SKIP() << wine_quotes;
    TempDir dir;
    write_file(dir / "\xff.tv1", FolderBuilder().member("A", "a").bytes());
    const Result result = run_vff(dir.path(), {"-l", "--json", "\xff.tv1"});
    // The text is searched and not parsed, so that the exact bytes are checked. Keys are written
    // in alphabetical order, which puts "count" first.
    EXPECT_TRUE(result.out.starts_with("{\"count\":1,")) << result.out;
    // Byte FF can occur nowhere in UTF-8, so the replacement character U+FFFD stands in its place.
    EXPECT_NE(result.out.find("\"name\":\"\ufffd.tv1\""), std::string::npos) << result.out;
    EXPECT_EQ(result.status, 0);
}

}  // namespace

namespace {

using namespace test;

TEST(Names, WindowsRefusesItsOwnNamesAndDropsTrailingDots)
{
    if (!windows) GTEST_SKIP() << "the names Windows refuses are names on Linux";
    const std::string device = "the name is a Windows device (CON PRN AUX NUL CONIN$ CONOUT$ COM0-9 LPT0-9, superscript digits too)";
    // Device names are refused in either case and with any extension, as "aux.txt" and
    // "CONOUT$.TXT" show. Byte FD is a superscript two in code page 437, so "LPT\xfd" falls under
    // the rule on superscript digits.
    const struct {
        std::string field;
        std::string rule;
    } cases[] = {
        {"CON", device},
        {"aux.txt", device},
        {"COM1", device},
        {"com0.dat", device},
        {"LPT\xfd", device},
        {"CONOUT$.TXT", device},
        {"A<B", "the name holds a character Windows refuses (< > \" |)"},
        {"A|B", "the name holds a character Windows refuses (< > \" |)"},
        {"A\"B", "the name holds a character Windows refuses (< > \" |)"},
        {". .", "the name begins with a dot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        TempDir dir;
        // The second member has an acceptable name and must still be extracted after the first is
        // refused. Its trailing dot is dropped, so "B." is written as "B".
        write_file(dir / "f.tv1", FolderBuilder().member(c.field, "bad").member("B.", "b").bytes());
        // The name as shown: code page 437's superscript two in UTF-8.
        const std::string shown = c.field == "LPT\xfd" ? "LPT\xc2\xb2" : c.field;
        // One refused member makes the status 2, even though the other was written.
        expect_run(dir.path(), {"f.tv1"}, {"B\nf.tv1: 1 member, 1 byte written\n",
                                           "vff: f.tv1: " + shown + ": error: not extracted: " + c.rule + "\n", 2});
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"B", "f.tv1"}));
    }
}

}  // namespace
