// Each problem --test and --list report, on a small folder file that shows
// it: errors, warnings and notes, and what they do to the exit status.

#include <gtest/gtest.h>

#include "vff_support.hpp"

namespace {

using namespace test;

// Runs vff on small folder files built in memory and compares its whole output and exit status
// with the expected texts. One shared table gives the bytes of a folder file and what -t and -l
// must say of it, and three tests walk that table: a plain test, a quiet test and a listing. A new
// kind of problem therefore needs one new row, which all three pick up. The row's bytes are
// written to f.tv1 in a fresh scratch directory before the run, so no row sees what another left.
// The test of the closing line on checksums has a table of its own.
const std::string not_folder_text = "not a folder file: it does not begin with \"Velkrune File Folder\"";

// One folder file with the results of -t and of -l on it. The quiet test has no fields of its own:
// it derives its expected text from test_err.
struct ProblemCase {
    std::string label;
    std::string folder;
    // Either empty or ending in a newline: the quiet test steps through it from newline to
    // newline.
    std::string test_err;
    std::string test_out;  // without the closing line on checksums
    // The worst problem decides: 2 with an error, 1 with a warning but no error, 0 with notes or
    // nothing. -tq must give the same number.
    int test_status;
    // Empty only for the row that is no folder file, where -l has nothing to list.
    std::string list_out;
};

// The last usable offset is 2^31 - 2, so data must end at or before 2147483647. Offset 2147483640
// with length 10 would end at 2147483650 and is an error.
const std::string bad_record = "runs outside offsets 0 to 2147483646, where kelpo stops with \"Bad record number\"";

// Offsets follow from the layout: 64 bytes of header, 32 for an entry, then the data. Two members
// put the first data at 64 + 2 * 32 = 128, and 13 bytes of data make a file of 141. Near misses
// sit beside the failures: EDGE, at the last usable offset, only gets a warning for lying past the
// end of the file, and C.DAT, of length 0, overlaps nothing. The name "\0B" is given with its
// length, as a plain literal would end at the zero byte; it counts as empty, so messages call it
// member 2.
const ProblemCase problem_cases[] = {
    {"a whole folder file",
     FolderBuilder().member("A.DAT", "0123456789").member("B.DAT", "xyz").bytes(),
     "",
     "A.DAT: ok\nB.DAT: ok\nf.tv1: 2 members, 13 bytes: no problems\n",
     0,
     "f.tv1: 2 members, 13 bytes in a file of 141 bytes\n"
     "     #      offset      length  name\n"
     "     1         128          10  A.DAT\n"
     "     2         138           3  B.DAT\n"},
    {"not a folder file",
     "hello",
     "vff: f.tv1: error: " + not_folder_text + "\n",
     "f.tv1: 0 members, 0 bytes: 1 error\n",
     2,
     ""},
    {"the directory runs past the end of the file",
     FolderBuilder().entry(field("A.DAT"), 64, 0).count(3).bytes(),
     "vff: f.tv1: error: the directory of 3 entries runs past the end of the file (it ends at 160, the file at 96): "
     "2 entries outside it\n",
     "A.DAT: ok\nf.tv1: 1 member, 0 bytes: 1 error\n",
     2,
     "f.tv1: 1 member, 0 bytes in a file of 96 bytes\n"
     "  (error: the directory of 3 entries runs past the end of the file (it ends at 160, the file at 96): "
     "2 entries outside it)\n"
     "     #      offset      length  name\n"
     "     1          64           0  A.DAT\n"},
    {"a name kelpo refuses",
     FolderBuilder().member("A/B", "x").member(std::string("\0B", 2), "y").member("OK", "z").bytes(),
     "vff: f.tv1: A/B: error: the name holds a drive or directory separator (: \\ /)\n"
     "vff: f.tv1: member 2: error: the name is empty\n",
     "A/B: 1 error\nmember 2: 1 error\nOK: ok\nf.tv1: 3 members, 3 bytes: 2 errors\n",
     2,
     "f.tv1: 3 members, 3 bytes in a file of 163 bytes\n"
     "     #      offset      length  name\n"
     "     1         160           1  A/B  (error: the name holds a drive or directory separator (: \\ /))\n"
     "     2         161           1  member 2  (error: the name is empty)\n"
     "     3         162           1  OK\n"},
    {"data outside what kelpo can seek to",
     FolderBuilder().entry("NEG", -1, 5).entry("HIGH", 2147483640, 10).bytes(),
     "vff: f.tv1: NEG: error: its data (offset -1, length 5) " + bad_record +
         "\n"
         "vff: f.tv1: HIGH: error: its data (offset 2147483640, length 10) " +
         bad_record + "\n",
     "NEG: 1 error\nHIGH: 1 error\nf.tv1: 2 members, 15 bytes: 2 errors\n",
     2,
     "f.tv1: 2 members, 15 bytes in a file of 128 bytes\n"
     "     #      offset      length  name\n"
     "     1          -1           5  NEG  (error: its data (offset -1, length 5) " + bad_record + ")\n"
     "     2  2147483640          10  HIGH  (error: its data (offset 2147483640, length 10) " + bad_record + ")\n"},
    {"data past the end of the file",
     FolderBuilder().entry("PAST", 120, 10).entry("EDGE", 2147483646, 1).bytes(),
     "vff: f.tv1: PAST: warning: its data runs 2 bytes past the end of the file (read as zeros): the copy is "
     "truncated\n"
     "vff: f.tv1: EDGE: warning: its data runs 1 byte past the end of the file (read as zeros): the copy is "
     "truncated\n",
     "PAST: 1 warning\nEDGE: 1 warning\nf.tv1: 2 members, 11 bytes: 2 warnings\n",
     1,
     "f.tv1: 2 members, 11 bytes in a file of 128 bytes\n"
     "     #      offset      length  name\n"
     "     1         120          10  PAST  (warning: its data runs 2 bytes past the end of the file (read as "
     "zeros): the copy is truncated)\n"
     "     2  2147483646           1  EDGE  (warning: its data runs 1 byte past the end of the file (read as "
     "zeros): the copy is truncated)\n"},
    {"two names that are one file",
     FolderBuilder().member("A.DAT", "1").member("A.DAT", "2").member("a.dat", "3").bytes(),
     "vff: f.tv1: A.DAT: warning: the same name as member 1 (A.DAT)\n"
     "vff: f.tv1: a.dat: warning: the same name as member 2 (A.DAT) but for case: one file on DOS\n",
     "A.DAT: ok\nA.DAT: 1 warning\na.dat: 1 warning\nf.tv1: 3 members, 3 bytes: 2 warnings\n",
     1,
     "f.tv1: 3 members, 3 bytes in a file of 163 bytes\n"
     "     #      offset      length  name\n"
     "     1         160           1  A.DAT\n"
     "     2         161           1  A.DAT  (warning: the same name as member 1 (A.DAT))\n"
     "     3         162           1  a.dat  (warning: the same name as member 2 (A.DAT) but for case: one file on "
     "DOS)\n"},
    {"overlapping data",
     FolderBuilder().member("A.DAT", "0123456789").entry("B.DAT", 162, 4).entry("C.DAT", 128, 0).bytes(),
     "vff: f.tv1: B.DAT: note: its data overlaps that of member 1 (A.DAT)\n",
     "A.DAT: ok\nB.DAT: 1 note\nC.DAT: ok\nf.tv1: 3 members, 14 bytes: 1 note\n",
     0,
     "f.tv1: 3 members, 14 bytes in a file of 170 bytes\n"
     "     #      offset      length  name\n"
     "     1         160          10  A.DAT\n"
     "     2         162           4  B.DAT  (note: its data overlaps that of member 1 (A.DAT))\n"
     "     3         128           0  C.DAT\n"},
    {"names not in 8.3 form",
     FolderBuilder().member("LONGNAMEX.TX", "a").member("A.B.C", "b").member("ABCDEFGH.IJK", "c").bytes(),
     "vff: f.tv1: LONGNAMEX.TX: note: the name is not in 8.3 form\n"
     "vff: f.tv1: A.B.C: note: the name is not in 8.3 form\n",
     "LONGNAMEX.TX: 1 note\nA.B.C: 1 note\nABCDEFGH.IJK: ok\nf.tv1: 3 members, 3 bytes: 2 notes\n",
     0,
     "f.tv1: 3 members, 3 bytes in a file of 163 bytes\n"
     "     #      offset      length  name\n"
     "     1         160           1  LONGNAMEX.TX  (note: the name is not in 8.3 form)\n"
     "     2         161           1  A.B.C  (note: the name is not in 8.3 form)\n"
     "     3         162           1  ABCDEFGH.IJK\n"},
    {"a count of 0",
     header(0),
     "vff: f.tv1: note: the count is 0: no members\n",
     "f.tv1: 0 members, 0 bytes: 1 note\n",
     0,
     "f.tv1: 0 members, 0 bytes in a file of 64 bytes\n  (note: the count is 0: no members)\n"},
    {"a negative count",
     header(-2),
     "vff: f.tv1: note: the count is -2: no members\n",
     "f.tv1: 0 members, 0 bytes: 1 note\n",
     0,
     "f.tv1: 0 members, 0 bytes in a file of 64 bytes\n  (note: the count is -2: no members)\n"},
};

// Whole texts are compared, so the order of the lines and the closing totals count as well as the
// wording.
TEST(Problems, TestReportsEachOneAndFailsOnErrorsAndWarnsOnWarnings)
{
    for (const ProblemCase& c : problem_cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "f.tv1", c.folder);
        expect_run(dir.path(), {"-t", "f.tv1"}, {c.test_out, c.test_err, c.test_status});
        // Testing only reads: the folder file must still be the one name in the directory, with no
        // member extracted.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"f.tv1"});
    }
}

// With -q standard output is empty and only error lines are left on standard error. A folder file
// with warnings alone is then silent but still gives status 1.
TEST(Problems, QuietTestShowsOnlyErrorsAndKeepsTheStatus)
{
    for (const ProblemCase& c : problem_cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "f.tv1", c.folder);
        std::string errors;
        // Copies the error lines of test_err in their order. The step to the next line needs a
        // closing newline: without one, find gives npos, the + 1 wraps it to 0 and the loop starts
        // again at the first line.
        for (std::size_t start = 0; start < c.test_err.size();) {
            const std::size_t end = c.test_err.find('\n', start) + 1;
            const std::string line = c.test_err.substr(start, end - start);
            // The colons and spaces belong to the search, so that it finds the severity of a
            // message and not the word in its text.
            if (line.find(": error: ") != std::string::npos) errors += line;
            start = end;
        }
        expect_run(dir.path(), {"-tq", "f.tv1"}, {"", errors, c.test_status});
    }
}

// The closing line needs -v here, comes once after the last of two folder files, and is left out
// where a file could not be opened or had an error.
TEST(Problems, TheNoteOnChecksumsFollowsNoProblemsOnlyForAPersonAndOnce)
{
    const std::string whole = "A.DAT: ok\nf.tv1: 1 member, 10 bytes: no problems\n";
    const struct {
        std::vector<std::string> args;
        Expected expected;
    } cases[] = {
        // Standard output is a pipe here: a script asked.
        {{"-t", "f.tv1"}, {whole, "", 0}},
        {{"-tv", "f.tv1"}, {whole + checksum_line, "", 0}},
        {{"-tv", "f.tv1", "f.tv1"}, {whole + whole + checksum_line, "", 0}},
        {{"-tv", "missing.tv1"}, {"", "vff: missing.tv1: error: cannot open it: " + no_such_file + "\n", 2}},
        {{"-tv", "n.tv1"},
         {"n.tv1: 0 members, 0 bytes: 1 error\n",
          "vff: n.tv1: error: not a folder file: it does not begin with \"Velkrune File Folder\"\n", 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        // Both files are there in each case, while missing.tv1 is never made, so that opening it
        // fails.
        write_file(dir / "f.tv1", FolderBuilder().member("A.DAT", "0123456789").bytes());
        write_file(dir / "n.tv1", "not a folder file");
        expect_run(dir.path(), c.args, c.expected);
    }
}

// A listing puts a problem in brackets on the member's row, or under the heading if it concerns
// the whole folder file, and leaves standard error empty. Errors that give -t status 2 leave -l at
// 0 as long as the directory can be read.
TEST(Problems, ListNotesThemOnTheRowsAndFailsOnlyWhereItCannotRead)
{
    for (const ProblemCase& c : problem_cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "f.tv1", c.folder);
        // Only the row with "hello" lacks the signature. A directory cut short still counts as
        // readable: its one whole entry is listed.
        const bool readable = c.folder.starts_with("Velkrune File Folder");
        expect_run(dir.path(), {"-l", "f.tv1"},
                   {c.list_out, readable ? "" : "vff: f.tv1: error: " + not_folder_text + "\n", readable ? 0 : 2});
    }
}

}  // namespace
