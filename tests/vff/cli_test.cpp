// The command line: usage errors, help, version, where options may stand,
// and the exit statuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "vff_support.hpp"

namespace {

// Windows refuses a name with a wildcard before it looks for the file.
const std::string no_such_pattern_file = test::windows ? "Invalid name" : test::no_such_file;


using namespace test;

// The directory starts at byte 64 and takes 32 bytes an entry, so two entries end at 128. A.DAT's
// 10 bytes lie at 128 and B.DAT's 3 at 138, which makes 141 bytes in all. The listings below spell
// out these figures, so a change here must be carried into them.
const std::string two_members = FolderBuilder().member("A.DAT", "0123456789").member("B.DAT", "xyz").bytes();

// Each with the usual message; where another archiver's habit is the likely
// cause, a line on what vff does instead. Nothing is read or written.
TEST(Command, UsageErrorsExitTwoWithAHintAndTouchNothing)
{
    const std::string extraction = "extraction is the default: vff FOLDER... (into a directory: -d DIR)";
    // A case without a third part expects no extra line. The later cases depend on what f.tv1
    // holds: sub/a.dat is recognised as the member A.DAT by its last part and without regard to
    // case, while C.DAT is neither a file nor a member and is treated as a pattern. The suggested
    // command is quoted for a shell where needed, so it's comes out as 'it'\''s'.
    const struct {
        std::vector<std::string> args;
        std::string message;
        std::string instead = {};
    } cases[] = {
        {{}, "no folder file given"},
        {{"-l"}, "no folder file given"},
        {{"-l", "-t", "f.tv1"}, "--list and --test exclude each other"},
        {{"-lt", "f.tv1"}, "--list and --test exclude each other"},
        {{"-q", "-v", "f.tv1"}, "--quiet and --verbose exclude each other"},
        {{"--hash=sha256", "f.tv1"}, "--hash needs --list or --test"},
        {{"--json", "f.tv1"}, "--json needs --list, --test or --compare"},
        {{"-l", "--hash=crc32", "f.tv1"}, "unknown digest 'crc32' (md5, sha1 or sha256)"},
        {{"-t", "--hash=sha1,,md5", "f.tv1"}, "unknown digest '' (md5, sha1 or sha256)"},
        {{"-t", "--hash", "", "f.tv1"}, "unknown digest '' (md5, sha1 or sha256)"},
        {{"-l", "-d", "out", "f.tv1"}, "--directory only applies to extraction"},
        {{"-t", "-p", "f.tv1"}, "--pipe only applies to extraction"},
        {{"-l", "-L", "f.tv1"}, "--lowercase only applies to extraction"},
        {{"-t", "-n", "f.tv1"}, "--no-overwrite only applies to extraction and --create"},
        {{"-l", "--raw-names", "f.tv1"}, "--raw-names only applies to extraction, --names, --create, --update and --add"},
        {{"-t", "--allow-overlap", "f.tv1"}, "--allow-overlap only applies to extraction and --hash"},
        {{"-p", "-d", "out", "f.tv1"}, "--pipe writes to standard output, not a --directory"},
        {{"-p", "-n", "f.tv1"}, "--pipe writes no file for --no-overwrite to keep"},
        {{"--progress=sometimes", "f.tv1"}, "--progress: 'sometimes' is not one of auto, always, never"},
        {{"--color=yes", "f.tv1"}, "--color: 'yes' is not one of auto, always, never"},
        {{"--frobnicate", "f.tv1"}, "unrecognized option '--frobnicate'"},
        {{"-d"}, "--directory: 1 required DIR missing"},
        {{"-x", "f.tv1"}, "invalid option -- 'x'", extraction},
        {{"-xvf", "f.tv1"}, "invalid option -- 'x'", extraction},
        {{"-lx", "f.tv1"}, "invalid option -- 'x'", extraction},
        {{"f.tv1", "--extract"}, "unrecognized option '--extract'", extraction},
        {{"-f", "f.tv1"}, "invalid option -- 'f'", "folder files are operands: vff FOLDER..."},
        {{"-C", "out", "f.tv1"}, "invalid option -- 'C'",
         "-d DIR names the directory to extract into (files there are replaced unless -n)"},
        {{"-O", "f.tv1"}, "invalid option -- 'O'", "-p writes the members' bytes to standard output"},
        {{"--xyz=1", "f.tv1"}, "unrecognized option '--xyz=1'"},
        {{"x", "f.tv1"}, "'x' is not a folder file, and vff takes no command word", extraction},
        {{"e", "f.tv1"}, "'e' is not a folder file, and vff takes no command word", extraction},
        {{"tvf", "f.tv1"}, "'tvf' is not a folder file, and vff takes no command word",
         "vff -l FOLDER... lists the members, vff -t FOLDER... tests them"},
        // unzip's FOLDER MEMBER.
        {{"f.tv1", "A.DAT"}, "A.DAT: not a folder file, but a member of f.tv1", "to extract one member: vff -F A.DAT f.tv1"},
        {{"-l", "f.tv1", "A.DAT"}, "A.DAT: not a folder file, but a member of f.tv1",
         "to list one member: vff -l -F A.DAT f.tv1"},
        {{"f.tv1", "sub/a.dat"}, "sub/a.dat: not a folder file, but a member of f.tv1",
         "to extract one member: vff -F a.dat f.tv1"},
        // unzip's FOLDER PATTERN, and any other operand that is not a folder file.
        {{"f.tv1", "*.DAT"}, "*.DAT: not a folder file: cannot open it: " + no_such_pattern_file,
         "to extract the members it matches: vff -F '*.DAT' f.tv1"},
        {{"-l", "f.tv1", "[AB].DAT"}, "[AB].DAT: not a folder file: cannot open it: " + no_such_file,
         "to list the members it matches: vff -l -F '[AB].DAT' f.tv1"},
        {{"-t", "f.tv1", "C.DAT"}, "C.DAT: not a folder file: cannot open it: " + no_such_file,
         "to test the members it matches: vff -t -F C.DAT f.tv1"},
        {{"f.tv1", "it's"}, "it's: not a folder file: cannot open it: " + no_such_file,
         "to extract the members it matches: vff -F 'it'\\''s' f.tv1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        write_file(dir / "f.tv1", two_members);
        // Expected standard error is the message, then the optional line, then the usage hint. The
        // optional line brings its own prefix and newline, so leaving it out leaves no blank line
        // behind.
        const std::string instead = c.instead.empty() ? "" : "vff: " + c.instead + "\n";
        expect_run(dir.path(), c.args, {"", "vff: " + c.message + "\n" + instead + usage_hint, 2});
        // Finding only the folder file shows that neither a member nor the directory out from the
        // -d cases was created.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"f.tv1"});
    }
}

// Columns as a terminal counts them: UTF-8 continuation bytes take none.
std::size_t columns(const std::string& line)
{
    // A continuation byte has the top bits 10, so masking it with 0xC0 gives 0x80. For é, bytes c3
    // a9, c3 gives 0xC0 and is counted while a9 gives 0x80 and is not: one column. Each code point
    // counts as one, so a double-width character would be undercounted.
    return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Splits at newlines and drops them. A final newline adds no empty line, but empty lines in
// between are kept, and empty text gives no lines. Without a final newline the count passed to
// substr is huge, and substr cuts it to what is left.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // npos + 1 would wrap to 0 and start over from the first line, so an unfinished last line
        // ends the loop here.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(Command, HelpFitsEightyColumnsInTheManualsFormsWithExamplesAndStatuses)
{
    TempDir dir;
    const Result help = run_vff(dir.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(run_vff(dir.path(), {"-h"}).out, help.out);
    EXPECT_TRUE(help.out.starts_with("Usage: vff [OPTION]... FOLDER...\n"
                                     "  or:  vff -u [--in-place] [OPTION]... FOLDER FILE...\n"
                                     "  or:  vff -c [-U] [-n] [OPTION]... FOLDER FILE...\n"
                                     "  or:  vff -r [-U] [OPTION]... FOLDER FILE...\n"
                                     "  or:  vff --delete [OPTION]... FOLDER PAT...\n"
                                     "  or:  vff --rename [--in-place] [OPTION]... FOLDER OLD NEW\n"
                                     "  or:  vff --compact [OPTION]... FOLDER\n"
                                     "  or:  vff --compare [--bytes] [OPTION]... FOLDER1 FOLDER2\n"))
        << help.out;
    EXPECT_TRUE(help.out.ends_with("\nExit status: 0 done, 1 done with warnings, 2 error.\n")) << help.out;
    for (const std::string& line : lines_of(help.out)) EXPECT_LE(columns(line), 80u) << line;
    // The groups in their order, each option in the form the manual writes.
    std::size_t at = 0;
    for (const char* text :
         {"\nModes:\n", "\n  -l, --list  ", "\n  -t, --test  ", "\n  -c, --create  ", "\n  -u, --update  ",
          "\n  -U, --uppercase  ", "\n      --hash=ALG[,ALG]  ", "\n      --json  ", "JSON Lines",
          "\nChoosing members:\n", "\n  -F, --filter=PAT  ",
          "\nWhere output goes:\n", "\n  -d, --directory=DIR  ", "\n  -p, --pipe  ", "\n  -L, --lowercase  ",
          "\n  -n, --no-overwrite  ", "\n      --raw-names  ",
          "\nMessages:\n", "\n  -q, --quiet  ", "\n  -v, --verbose  ", "\n      --progress=WHEN  ",
          "\n      --color=WHEN  ", "\n  -h, --help  ", "\n  -V, --version  ", "\nExamples:\n"}) {
        // The search starts at the last hit, not after it, since neighbours share a newline: the
        // one that ends the Modes heading also begins the -l line. A text that stands earlier than
        // its predecessor is not found, which is how the order is checked.
        const std::size_t found = help.out.find(text, at);
        EXPECT_NE(found, std::string::npos) << text;
        // After a miss the position stays, so one missing option is reported once and the rest are
        // still looked for.
        if (found != std::string::npos) at = found;
    }
}

// Each example of the help, run in turn as a shell would run it, on the
// sample: they are what a newcomer types first.
TEST(Command, TheHelpsExamplesRunOnTheSample)
{
    TempDir dir;
    // A copy, so that the commands run here cannot change the sample itself.
    std::filesystem::copy_file(KELPO_SAMPLE, dir / "orvimap.tv1");
    const std::string help = run_vff(dir.path(), {"--help"}).out;
    // The 11 is the length of the heading with its two newlines, so the first line kept is the
    // first example.
    const std::vector<std::string> lines = lines_of(help.substr(help.find("\nExamples:\n") + 11));
    std::size_t run = 0;
    for (const std::string& line : lines) {
        if (!line.starts_with("  vff ")) break;
        SCOPED_TRACE(line);
        std::vector<std::string> args;
        // Skips the six characters up to the first argument and stops at the next double space,
        // where the explanation starts. Where there is none, the count runs far past the end and
        // the rest of the line is taken. Splitting on blanks knows no quotes, so an example that
        // needs them would arrive wrong.
        std::istringstream words(line.substr(6, line.find("  ", 6) - 6));
        for (std::string word; words >> word;) {
            if (word != "work/*") {
                args.push_back(word);
                continue;
            }
            std::vector<std::string> expanded;
            for (const auto& file : std::filesystem::directory_iterator(dir / "work")) {
                expanded.push_back("work/" + file.path().filename().string());
            }
            // Directory order is unspecified. A shell sorts the names, and the check of the first
            // member below needs a fixed order.
            std::sort(expanded.begin(), expanded.end());
            args.insert(args.end(), expanded.begin(), expanded.end());
        }
        // The examples share one directory, and a later one needs what an earlier one made, such
        // as work.
        const Result result = run_vff(dir.path(), args);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        ++run;
    }
    // Without this count, a help whose example lines no longer match would run nothing and pass.
    // An example added to the help has to be counted here.
    EXPECT_EQ(run, 4u);
    // Byte 64 is where the first directory entry begins, with its name, so this reads the first
    // member's name from the folder file the examples made.
    EXPECT_EQ(read_file(dir / "new.tv1").substr(64, 10), "README.TXT");
}

TEST(Command, VersionGoesToStandardOutput)
{
    TempDir dir;
    for (const std::string flag : {"-V", "--version"}) {
        const Result version = run_vff(dir.path(), {flag});
        EXPECT_EQ(version.out, "vff 1.2.0\n");
        EXPECT_EQ(version.err, "");
        EXPECT_EQ(version.status, 0);
    }
}

// The cases that started it: a second `vff FOLDER MEMBER` finds the member
// the first left, which is not a folder file, and unzip's `vff FOLDER '*.DAT'`
// would extract every member before finding no file of that name. (A file
// that opens but is no folder file is a damaged one, told in its turn.)
TEST(Command, AnOperandThatIsNoFolderFileStopsTheRunBeforeAnyWrite)
{
    // The operand at fault stands last, first or in the middle, and in each place the run stops
    // before f.tv1 is extracted or listed. With two of them, *.DAT and NOTES, only the first is
    // told.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"f.tv1", "A.DAT"}, "vff: A.DAT: not a folder file, but a member of f.tv1\n"
                             "vff: to extract one member: vff -F A.DAT f.tv1\n"},
        {{"f.tv1", "*.DAT"}, "vff: *.DAT: not a folder file: cannot open it: " + no_such_pattern_file + "\n"
                             "vff: to extract the members it matches: vff -F '*.DAT' f.tv1\n"},
        {{"-l", "f.tv1", "NOTES"}, "vff: NOTES: not a folder file: cannot open it: " + no_such_file + "\n"
                                   "vff: to list the members it matches: vff -l -F NOTES f.tv1\n"},
        {{"A.DAT", "f.tv1"}, "vff: A.DAT: not a folder file, but a member of f.tv1\n"
                             "vff: to extract one member: vff -F A.DAT f.tv1\n"},
        {{"f.tv1", "f.tv1", "*.DAT", "NOTES"}, "vff: *.DAT: not a folder file: cannot open it: " + no_such_pattern_file + "\n"
                                               "vff: to extract the members it matches: vff -F '*.DAT' f.tv1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        write_file(dir / "f.tv1", two_members);
        // Differs from the member's 0123456789, so an extraction over it would show.
        write_file(dir / "A.DAT", "edited");
        write_file(dir / "NOTES.TXT", "mine");
        expect_run(dir.path(), c.args, {"", c.err + usage_hint, 2});
        EXPECT_EQ(read_file(dir / "A.DAT"), "edited");
        // No B.DAT here means that the second member was not extracted either.
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.DAT", "NOTES.TXT", "f.tv1"}));
    }
}

// A habit's word that names a folder file is that folder file.
TEST(Command, ACommandWordThatIsAFolderFileIsRead)
{
    TempDir dir;
    // The word x is a usage error in the first test, where no such file exists, so whether it
    // names a folder file is what decides.
    write_file(dir / "x", two_members);
    const Result result = run_vff(dir.path(), {"-l", "x"});
    EXPECT_TRUE(result.out.starts_with("x: 2 members, 13 bytes in a file of 141 bytes\n")) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST(Command, OptionsStandAnywhereAndDoubleDashEndsThem)
{
    const std::string listing = "f.tv1: 2 members, 13 bytes in a file of 141 bytes\n"
                                "     #      offset      length  name\n"
                                "     1         128          10  A.DAT\n"
                                "     2         138           3  B.DAT\n";
    // The number column is the member's place in the folder file, not in the listing, so B.DAT
    // keeps 2 when the filter leaves it alone. The pattern a* picks A.DAT, so filters ignore case.
    // After -- the -t is a file name, and the failure to open it is an error about that file, with
    // no usage hint.
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {{"-l", "f.tv1"}, listing, "", 0},
        {{"f.tv1", "--list"}, listing, "", 0},
        {{"--filter=B*", "f.tv1", "-l"}, "f.tv1: 1 member, 3 bytes in a file of 141 bytes\n"
                                         "     #      offset      length  name\n"
                                         "     2         138           3  B.DAT\n", "", 0},
        {{"-lF", "a*", "f.tv1"}, "f.tv1: 1 member, 10 bytes in a file of 141 bytes\n"
                                 "     #      offset      length  name\n"
                                 "     1         128          10  A.DAT\n", "", 0},
        {{"-tq", "f.tv1"}, "", "", 0},
        {{"-l", "--", "-t"}, "", "vff: -t: error: cannot open it: " + no_such_file + "\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        write_file(dir / "f.tv1", two_members);
        expect_run(dir.path(), c.args, {c.out, c.err, c.status});
    }
}

TEST(Command, ExitStatusTwoWhenAnythingFailedEvenWithOthersWritten)
{
    TempDir dir;
    write_file(dir / "f.tv1", two_members);
    write_file(dir / "not.tv1", "hello");
    // The failures stand on either side of the good file, so this shows both that the run goes on
    // after one and that a success in between does not lower the status.
    const Result result = run_vff(dir.path(), {"missing.tv1", "f.tv1", "not.tv1"});
    EXPECT_EQ(result.out, "A.DAT\nB.DAT\nf.tv1: 2 members, 13 bytes written\n");
    EXPECT_EQ(result.err, "vff: missing.tv1: error: cannot open it: " + no_such_file +
                              "\n"
                              "vff: not.tv1: error: not a folder file: it does not begin with \"Velkrune File Folder\"\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_file(dir / "A.DAT"), "0123456789");
    EXPECT_EQ(read_file(dir / "B.DAT"), "xyz");
}

// 0: all done exactly, a member left alone for -n included; 1: all done, with
// a warning; 2: something not done.
TEST(Command, ExitStatusesAreTheSameInEveryMode)
{
    // The file is 129 bytes: 64, two entries of 32 and one byte of data. PAST.DAT claims 100 to
    // 150, so its last 21 bytes lie past the end.
    const std::string past_end = FolderBuilder().member("A.DAT", "a").entry("PAST.DAT", 100, 50).bytes();
    const std::string refused = FolderBuilder().member("A.DAT", "a").member("B*.DAT", "b").bytes();
    // Both members go to one file, so the first cannot survive. That is a warning, status 1, and
    // not an error.
    const std::string same_names = FolderBuilder().member("A.DAT", "a").member("A.DAT", "b").bytes();
    // Listing past_end gives 0 where testing and extracting it give 1: the listing prints what the
    // entries say, and data past the end does not count as a warning there.
    const struct {
        std::string label;
        std::string folder;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"extraction", two_members, {"-q", "f.tv1"}, 0},
        {"extraction past the end", past_end, {"-q", "f.tv1"}, 1},
        {"extraction of two same names", same_names, {"-q", "f.tv1"}, 1},
        {"extraction skipping for -n", two_members, {"-q", "-n", "f.tv1"}, 0},
        {"extraction of a refused name", refused, {"-q", "f.tv1"}, 2},
        {"pipe past the end", past_end, {"-q", "-p", "f.tv1"}, 1},
        {"test", two_members, {"-tq", "f.tv1"}, 0},
        {"test past the end", past_end, {"-tq", "f.tv1"}, 1},
        {"test of a refused name", refused, {"-tq", "f.tv1"}, 2},
        {"list past the end", past_end, {"-l", "f.tv1"}, 0},
        {"list of no folder file", "not one", {"-l", "f.tv1"}, 2},
        {"create", two_members, {"-cq", "new.tv1", "A.DAT"}, 0},
        {"create of a name not 8.3", two_members, {"-cq", "new.tv1", "LONGNAMEX.DA"}, 1},
        {"create refused", two_members, {"-cq", "new.tv1", "missing"}, 2},
        {"create skipping for -n", two_members, {"-cq", "-n", "f.tv1", "A.DAT"}, 0},
        {"update", two_members, {"-uq", "f.tv1", "A.DAT"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "f.tv1", c.folder);
        // Serves two ends: it is in the way of the member A.DAT, which gives -n something to skip,
        // and it is the input of create and update cases.
        write_file(dir / "A.DAT", "new");
        // Nine characters before the dot, one more than 8.3 allows, which is a warning when
        // creating.
        write_file(dir / "LONGNAMEX.DA", "long");
        EXPECT_EQ(run_vff(dir.path(), c.args).status, c.status);
    }
}

TEST(Command, AFolderFileThatIsADirectoryIsAnError)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "d.tv1");
    const Result result = run_vff(dir.path(), {"-t", "d.tv1"});
    EXPECT_TRUE(result.err.starts_with("vff: d.tv1: error: cannot open it: ")) << result.err;
    EXPECT_EQ(result.status, 2);
}

TEST(Command, ColourOnlyWhenWantedAndNeverForNoColorOrDumbTerminals)
{
    const std::string not_folder = "vff: n.tv1: error: not a folder file: it does not begin with \"Velkrune File Folder\"\n";
    // ESC[1;31m turns on bold red and ESC[0m resets it, so only the word error: is coloured, and
    // the file name and reason stay plain.
    const std::string coloured =
        "vff: n.tv1: \033[1;31merror:\033[0m not a folder file: it does not begin with \"Velkrune File Folder\"\n";
    // An explicit always wins over NO_COLOR, and auto gives the same as no option.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::string err;
    } cases[] = {
        // Standard error is a pipe here: automatic colour is off.
        {{"n.tv1"}, {}, not_folder},
        {{"--color=auto", "n.tv1"}, {}, not_folder},
        {{"--color=always", "n.tv1"}, {}, coloured},
        {{"--color=always", "n.tv1"}, {"NO_COLOR=1"}, coloured},
        {{"--color=never", "n.tv1"}, {}, not_folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        write_file(dir / "n.tv1", "not a folder file at all");
        RunOptions options;
        options.environment = c.environment;
        const Result result = run_vff(dir.path(), c.args, options);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 2);
    }
}

TEST(Command, ProgressBarOnlyWhenAskedForOffATerminal)
{
    TempDir dir;
    write_file(dir / "f.tv1", two_members);
    const Result quiet = run_vff(dir.path(), {"-t", "-q", "f.tv1"});
    EXPECT_EQ(quiet.err, "");
    // --progress=always outranks both -q and the pipe, which is why the bar appears in this run.
    const Result shown = run_vff(dir.path(), {"-t", "-q", "--progress=always", "f.tv1"});
    // Off a terminal each redraw starts with a carriage return; the last shows all done.
    EXPECT_NE(shown.err.rfind("\r[####################] 100% 13 B / 13 B, 2/2 members, "), std::string::npos) << shown.err;
    // The rate depends on the machine, so only its unit and the closing newline are checked.
    EXPECT_TRUE(shown.err.ends_with("B/s\n")) << shown.err;
    EXPECT_EQ(shown.status, 0);
}

}  // namespace

namespace {

using namespace test;

// A pipe nobody reads, or a standard output closed (no stand-in takes the
// bytes): every mode that writes there fails.
TEST(Command, StandardOutputThatRefusesIsAFailureToldOnStandardError)
{
    // The expected text is the part before the system's reason; for --help it lacks the word
    // error. Extraction into out writes its members to files, yet it fails as well, because its
    // report goes to standard output.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-l", "f.tv1"}, "vff: error: cannot write to standard output: "},
        {{"-p", "f.tv1"}, "vff: error: cannot write to standard output: "},
        {{"-t", "f.tv1"}, "vff: error: cannot write to standard output: "},
        {{"-d", "out", "f.tv1"}, "vff: error: cannot write to standard output: "},
        {{"--help"}, "vff: cannot write to standard output: "},
    };
    // The first round gives a pipe with no reader, where writing fails with EPIPE. The second
    // gives no open descriptor at all, where it fails with EBADF.
    for (const bool closed : {false, true}) {
        if (closed && windows) continue;  // Wine itself needs descriptors 0 to 2
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.args) + (closed ? " closed" : " a closed pipe"));
            TempDir dir;
            write_file(dir / "f.tv1", FolderBuilder().member("A.DAT", "0123456789").bytes());
            RunOptions options;
            options.stdout_closed_pipe = !closed;
            options.stdout_closed = closed;
            const Result result = run_vff(dir.path(), c.args, options);
            EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
            if (!windows) {
                // Comparing the whole text also shows that the failure is told once, not again for
                // each write. The reasons are worded as on Unix systems, so Windows is checked by
                // the beginning alone.
                EXPECT_EQ(result.err, c.err + (closed ? "Bad file descriptor\n" : "Broken pipe\n"));
            }
            EXPECT_EQ(result.status, 2);
        }
    }
}

}  // namespace
