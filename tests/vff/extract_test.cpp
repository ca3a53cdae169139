// Extraction: the options that shape it, what stands at an output name, and
// members that are left out while the rest are written.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "vff_support.hpp"

namespace {

using namespace test;
namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// Every file under `root` but the folder file, by its path from `root`.
Files files_in(const fs::path& root, const std::string& folder = "f.tv1")
{
    // Directories get no entry of their own, so an empty one is invisible in the result, while a
    // leftover file at any depth adds a key and makes the comparison with the expected map fail.
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // The whole path from the root is compared, so a file called f.tv1 inside a subdirectory
        // would still be listed. A test whose folder file has another name has to pass that name.
        if (name == folder) continue;
        // symlink_status describes the entry itself, not what it points to. With a status that
        // follows links, a link to a file would pass for a regular file, and a link that was not
        // replaced could go unnoticed.
        if (fs::is_symlink(entry.symlink_status())) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(entry.symlink_status())) {
            files[name] = read_file(entry.path());
        } else if (!fs::is_directory(entry.symlink_status())) {
            // FIFOs, sockets and devices are marked and never opened, since reading a FIFO that
            // has no writer would block the test.
            files[name] = "(special)";
        }
    }
    return files;
}

// The data begins after a 64-byte header and one 32-byte entry per member: 64 + 2 * 32 = 128 for
// A.DAT, and 128 + 10 = 138 for B.DAT. These are the offsets that the -v case expects.
const std::string two_members = FolderBuilder().member("A.DAT", "0123456789").member("B.DAT", "xyz").bytes();

// Each case runs in a fresh directory and is checked on four counts: standard output, standard
// error, exit status and the files left behind. With -p the names and the summary disappear from
// standard output even when -v is given, so that it carries member bytes alone.
TEST(Extract, OptionsThatShapeIt)
{
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        // Across these tests a run that has nothing to tell, or only a note, ends with 0, one with
        // a warning with 1 and one with an error with 2. A pattern that matches no member gives 2
        // although the members matched by another pattern are still written.
        int status;
        Files files;
    } cases[] = {
        {{"f.tv1"}, "A.DAT\nB.DAT\nf.tv1: 2 members, 13 bytes written\n", "", 0,
         {{"A.DAT", "0123456789"}, {"B.DAT", "xyz"}}},
        {{"-d", "out/sub", "f.tv1"}, "out/sub/A.DAT\nout/sub/B.DAT\nf.tv1: 2 members, 13 bytes written\n", "", 0,
         {{"out/sub/A.DAT", "0123456789"}, {"out/sub/B.DAT", "xyz"}}},
        {{"--directory=out", "f.tv1"}, "out/A.DAT\nout/B.DAT\nf.tv1: 2 members, 13 bytes written\n", "", 0,
         {{"out/A.DAT", "0123456789"}, {"out/B.DAT", "xyz"}}},
        {{"-q", "f.tv1"}, "", "", 0, {{"A.DAT", "0123456789"}, {"B.DAT", "xyz"}}},
        {{"-v", "f.tv1"},
         "A.DAT: 10 bytes from offset 128\nB.DAT: 3 bytes from offset 138\nf.tv1: 2 members, 13 bytes written\n", "", 0,
         {{"A.DAT", "0123456789"}, {"B.DAT", "xyz"}}},
        {{"-L", "f.tv1"}, "a.dat\nb.dat\nf.tv1: 2 members, 13 bytes written\n", "", 0,
         {{"a.dat", "0123456789"}, {"b.dat", "xyz"}}},
        {{"-F", "b.dat", "f.tv1"}, "B.DAT\nf.tv1: 1 member, 3 bytes written\n", "", 0, {{"B.DAT", "xyz"}}},
        {{"-F", "[a]*", "f.tv1"}, "A.DAT\nf.tv1: 1 member, 10 bytes written\n", "", 0, {{"A.DAT", "0123456789"}}},
        {{"-F", "?.D?T", "-F", "A*", "f.tv1"}, "A.DAT\nB.DAT\nf.tv1: 2 members, 13 bytes written\n", "", 0,
         {{"A.DAT", "0123456789"}, {"B.DAT", "xyz"}}},
        {{"-F", "A*", "-F", "*.TXT", "f.tv1"}, "A.DAT\nf.tv1: 1 member, 10 bytes written\n",
         "vff: f.tv1: error: no member matches \"*.TXT\"\n", 2, {{"A.DAT", "0123456789"}}},
        {{"-p", "f.tv1"}, "0123456789xyz", "", 0, {}},
        {{"-p", "-F", "B*", "f.tv1"}, "xyz", "", 0, {}},
        {{"-p", "-v", "f.tv1"}, "0123456789xyz", "", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        write_file(dir / "f.tv1", two_members);
        expect_run(dir.path(), c.args, {c.out, c.err, c.status});
        // The maps must be equal, not merely overlap, so a member that a pattern should have left
        // out, or a temporary file left behind, fails the case.
        EXPECT_EQ(files_in(dir.path()), c.files);
    }
}

// Covers three kinds of member in one stream: one of 3 MiB, one that lies wholly past the end of
// the file, and an empty one that must add nothing.
TEST(Extract, PipeWritesTheBytesExactlyZeroFillIncluded)
{
    TempDir dir;
    const std::string big = pattern(3 << 20);
    // PAST points at offset 1 << 30, far behind a file of little more than 3 MiB, so all 5 of its
    // bytes have to be made up as zeros.
    write_file(dir / "f.tv1", FolderBuilder().member("BIG", big).entry("PAST", 1 << 30, 5).member("E", "").bytes());
    const Result result = run_vff(dir.path(), {"-p", "f.tv1"});
    EXPECT_EQ(result.out.size(), big.size() + 5);
    // The comparison is made inside EXPECT_TRUE, so a mismatch does not print megabytes of data.
    // The size check before it then tells whether bytes are missing or merely different.
    EXPECT_TRUE(result.out == big + std::string(5, '\0'));
    EXPECT_EQ(result.err, "vff: f.tv1: PAST: warning: its data runs 5 bytes past the end of the file (read as zeros): "
                          "the copy is truncated\n");
    EXPECT_EQ(result.status, 1);
}

TEST(Extract, DataPastTheEndBecomesZerosWithAWarning)
{
    TempDir dir;
    // The file ends at 64 + 2 * 32 + 3 = 131. PAST covers 128 to 138, so its first 3 bytes are A's
    // "abc" and the remaining 7 lie past the end.
    write_file(dir / "f.tv1", FolderBuilder().member("A", "abc").entry("PAST", 128, 10).bytes());
    const Result result = run_vff(dir.path(), {"f.tv1"});
    // The total counts the zeros as written bytes: 3 for A and the full 10 for PAST.
    EXPECT_EQ(result.out, "A\nPAST\nf.tv1: 2 members, 13 bytes written\n");
    EXPECT_EQ(result.err, "vff: f.tv1: PAST: warning: its data runs 7 bytes past the end of the file (read as zeros): "
                          "the copy is truncated\n");
    EXPECT_EQ(result.status, 1);
    // The lengths are given explicitly because the expected content holds zero bytes, which would
    // end a string built from a plain C literal.
    EXPECT_EQ(files_in(dir.path()), (Files{{"A", "abc"}, {"PAST", std::string("abc", 3) + std::string(7, '\0')}}));
}

TEST(Extract, NoOverwriteLeavesExistingFilesAloneWithANote)
{
    TempDir dir;
    write_file(dir / "f.tv1", two_members);
    write_file(dir / "A.DAT", "old");
    const Result result = run_vff(dir.path(), {"-n", "f.tv1"});
    EXPECT_EQ(result.out, "B.DAT\nf.tv1: 1 member, 3 bytes written\n");
    // A file kept because of -n is a note and not a warning, so the status stays 0. The member is
    // also missing from the names and from the total, which counts B.DAT's 3 bytes alone.
    EXPECT_EQ(result.err, "vff: f.tv1: A.DAT: note: not extracted: A.DAT exists\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(files_in(dir.path()), (Files{{"A.DAT", "old"}, {"B.DAT", "xyz"}}));
}

// Without -n both members count as written, 5 + 6 = 11 bytes, although one file remains. With -n
// the file just written for the first member already counts as existing, so the second is passed
// over with the same note as for a file that was there before the run.
TEST(Extract, OfTwoSameNamesTheLaterWinsOrWithNoOverwriteTheFirst)
{
    const std::string folder = FolderBuilder().member("A.DAT", "first").member("A.DAT", "second").bytes();
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
        // What A.DAT must hold after the run, which tells the two members apart where the name
        // alone cannot.
        std::string kept;
    } cases[] = {
        {{"f.tv1"}, "A.DAT\nA.DAT\nf.tv1: 2 members, 11 bytes written\n",
         "vff: f.tv1: A.DAT: warning: replaces member 1, written under the same name\n", 1, "second"},
        {{"-n", "f.tv1"}, "A.DAT\nf.tv1: 1 member, 5 bytes written\n",
         "vff: f.tv1: A.DAT: note: not extracted: A.DAT exists\n", 0, "first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        write_file(dir / "f.tv1", folder);
        expect_run(dir.path(), c.args, {c.out, c.err, c.status});
        EXPECT_EQ(files_in(dir.path()), (Files{{"A.DAT", c.kept}}));
    }
}

TEST(Extract, NamesThatDifferOnlyInCaseWarnThatDosHadOneFile)
{
    TempDir dir;
    write_file(dir / "f.tv1", FolderBuilder().member("A.DAT", "upper").member("a.dat", "lower").bytes());
    const Result result = run_vff(dir.path(), {"-q", "f.tv1"});
    EXPECT_EQ(result.err, "");
    // The second run uses the same directory without -q, so it writes over the first run's files.
    // The warning that -q had silenced now appears.
    const Result warned = run_vff(dir.path(), {"f.tv1"});
    EXPECT_EQ(warned.err, "vff: f.tv1: a.dat: warning: the same name as member 1 (A.DAT) but for case: one file on DOS\n");
    EXPECT_EQ(warned.status, 1);
    // Where the file system ignores case the two names are one file, so two separate files can be
    // expected only off Windows.
    if (!windows) {
        EXPECT_EQ(files_in(dir.path()), (Files{{"A.DAT", "upper"}, {"a.dat", "lower"}}));
    }
}

// Entries that share data, or run far past the end, would multiply a small
// folder file into a huge output: stopped before anything is written, unless
// --allow-overlap asks for it. A few shared members and a cut folder file
// pass.
TEST(Extract, OutputThatWouldMultiplyTheFolderFileStopsBeforeAnythingIsWritten)
{
    // With three entries the data starts at 64 + 3 * 32 = 160, the offset that B.DAT and C.DAT
    // repeat. Three copies of 1000 bytes make 2000 repeated ones, more than the file's 1160. With
    // A.DAT and B.DAT alone selected only 1000 are repeated, which is under the limit and passes.
    const std::string data = pattern(1000);
    // Three entries over the same 1000 bytes of a 1160-byte file.
    const std::string shared = FolderBuilder().member("A.DAT", data).entry("B.DAT", 160, 1000).entry("C.DAT", 160, 1000).bytes();
    FolderBuilder far;
    // Each entry ends at 2147483647, so its last byte is at 2147483646, still within the range of
    // offsets accepted for a member. Together they ask for 3 * 1073741823 = 3221225469 zeros,
    // above the limit of 2147483648.
    for (const char* name : {"X", "Y", "Z"}) far.entry(name, 1 << 30, (1 << 30) - 1);
    FolderBuilder cut;  // as the benchmark's zerofill: each entry wholly past the end
    // The file is 64 + 4 * 32 = 192 bytes long, so offset 300 is past its end. The four entries
    // cover the same 32768 bytes, yet this must pass: the range holds none of the file's own data
    // to share, and 131072 zeros are far below the limit.
    for (const char* name : {"P1", "P2", "P3", "P4"}) cut.entry(name, 300, 32 << 10);
    const std::string anyway = " (--allow-overlap goes on anyway)\n";
    const std::string shared_written = "vff: f.tv1: error: its members share data: 2000 bytes would be written more "
                                       "than once, more than the folder file's own 1160 bytes" + anyway;
    // The refusal says "read" where members are only hashed and "written" where they are extracted
    // or piped. Testing without a digest is not refused at all.
    const std::string shared_read = "vff: f.tv1: error: its members share data: 2000 bytes would be read more than "
                                    "once, more than the folder file's own 1160 bytes" + anyway;
    // The message is kept in two pieces because the verb between them differs: "read" for the
    // digest case, "written" for the piped one.
    const std::string zeros = "vff: f.tv1: error: its members run past the end of the file: 3221225469 bytes of zeros "
                              "would be ";
    const std::string zeros_tail = ", more than 2147483648 bytes" + anyway;
    const std::string cut_zeros(32 << 10, '\0');
    const struct {
        std::string label;
        std::string folder;
        std::vector<std::string> args;
        std::string err;
        // The cut folder file ends with 1 and an empty standard error: -q hides the warnings but
        // does not take them out of the status.
        int status;
        Files files;
    } cases[] = {
        {"shared, extracted", shared, {"-q", "f.tv1"}, shared_written, 2, {}},
        {"shared, piped", shared, {"-p", "f.tv1"}, shared_written, 2, {}},
        {"shared, tested with digests", shared, {"-tq", "--hash=md5", "f.tv1"}, shared_read, 2, {}},
        {"shared, listed with digests", shared, {"-l", "--hash=md5", "f.tv1"}, shared_read, 2, {}},
        {"shared, tested without digests", shared, {"-tq", "f.tv1"}, "", 0, {}},
        {"shared, two of them", shared, {"-q", "-F", "[AB]*", "f.tv1"}, "", 0, {{"A.DAT", data}, {"B.DAT", data}}},
        {"shared, allowed", shared, {"-q", "--allow-overlap", "f.tv1"}, "", 0,
         {{"A.DAT", data}, {"B.DAT", data}, {"C.DAT", data}}},
        {"far past the end, tested with digests", far.bytes(), {"-tq", "--hash=sha1", "f.tv1"},
         zeros + "read" + zeros_tail, 2, {}},
        {"far past the end, piped", far.bytes(), {"-p", "f.tv1"}, zeros + "written" + zeros_tail, 2, {}},
        {"a cut folder file", cut.bytes(), {"-q", "f.tv1"}, "", 1,
         {{"P1", cut_zeros}, {"P2", cut_zeros}, {"P3", cut_zeros}, {"P4", cut_zeros}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "f.tv1", c.folder);
        // Standard output is expected to be empty in every case. For the refused -p runs this
        // shows that the check comes before the first byte goes to the pipe.
        expect_run(dir.path(), c.args, {"", c.err, c.status});
        EXPECT_EQ(files_in(dir.path()), c.files);
    }
}

TEST(Extract, EveryRefusedNameIsSkippedWithTheRestWritten)
{
    const struct {
        // The raw bytes put into the entry's name field. Twelve zeros leave no name at all, so the
        // message has to call that member by its number.
        std::string field;
        // The name as the message prints it. Control bytes appear as visible symbols, so an escape
        // sequence in a name, as in the "[2J" case, reaches the terminal as harmless text.
        std::string shown;
        std::string rule;
    } cases[] = {
        {std::string(12, '\0'), "member 2", "the name is empty"},
        {"A/B", "A/B", "the name holds a drive or directory separator (: \\ /)"},
        {"..", "..", "the name begins with a dot"},
        {"C:X", "C:X", "the name holds a drive or directory separator (: \\ /)"},
        {"A\\B", "A\\B", "the name holds a drive or directory separator (: \\ /)"},
        {".HIDDEN", ".HIDDEN", "the name begins with a dot"},
        {"A*", "A*", "the name holds a wildcard (* ?)"},
        {"A?", "A?", "the name holds a wildcard (* ?)"},
        {"A\x01", "A\u263a", "the name holds a control byte"},
        {"B\x1b[2J", "B\u2190[2J", "the name holds a control byte"},
        {"   ", "   ", "the name is nothing but blanks (on Windows, blanks and dots)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        TempDir dir;
        // The refused member stands between two good ones, so the run must both keep what it wrote
        // before and go on afterwards. The total of 2 bytes leaves out the 3 bytes of "bad".
        write_file(dir / "f.tv1", FolderBuilder().member("A.DAT", "a").member(c.field, "bad").member("C.DAT", "c").bytes());
        expect_run(dir.path(), {"f.tv1"}, {"A.DAT\nC.DAT\nf.tv1: 2 members, 2 bytes written\n",
                                           "vff: f.tv1: " + c.shown + ": error: not extracted: " + c.rule + "\n", 2});
        EXPECT_EQ(files_in(dir.path()), (Files{{"A.DAT", "a"}, {"C.DAT", "c"}}));
    }
}

// An offset outside the accepted range is an error of that one member. It is not treated like data
// past the end, which is filled with zeros and written with a warning.
TEST(Extract, DataKelpoCannotSeekToIsSkipped)
{
    TempDir dir;
    write_file(dir / "f.tv1", FolderBuilder().entry("NEG", -1, 5).member("OK", "ok").bytes());
    const Result result = run_vff(dir.path(), {"f.tv1"});
    EXPECT_EQ(result.out, "OK\nf.tv1: 1 member, 2 bytes written\n");
    EXPECT_EQ(result.err, "vff: f.tv1: NEG: error: not extracted: its data (offset -1, length 5) runs outside offsets 0 "
                          "to 2147483646, where kelpo stops with \"Bad record number\"\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(files_in(dir.path()), (Files{{"OK", "ok"}}));
}

// What may stand at an output name, and what becomes of it.
TEST(Extract, WhatStandsAtAnOutputName)
{
    if (windows) GTEST_SKIP() << wine_symlinks;
    const std::string in_place = "cannot put it in place: ";
    const struct {
        std::string label;
        // Runs after the folder file has been written, which the hard link case depends on. The
        // device case also needs the right to create device nodes.
        std::function<void(const fs::path&)> make;  // makes what stands at A.DAT
        // An empty text also stands for status 0 in the checks below. Any other text is an error
        // about A.DAT, with status 2.
        std::string err;
        Files files;  // besides B.DAT
    } cases[] = {
        {"nothing", [](const fs::path&) {}, "", {{"A.DAT", "0123456789"}}},
        {"a file", [](const fs::path& d) { write_file(d / "A.DAT", "old and longer than the member"); }, "",
         {{"A.DAT", "0123456789"}}},
        {"a link to a file, replaced and not followed",
         [](const fs::path& d) {
             // Opening A.DAT for writing would go through the link and change this file. Its
             // "kept" must survive, and A.DAT must become a regular file of its own.
             write_file(d / "target", "kept");
             fs::create_symlink("target", d / "A.DAT");
         },
         "", {{"A.DAT", "0123456789"}, {"target", "kept"}}},
        {"a link to nothing",
         [](const fs::path& d) { fs::create_symlink("nowhere/at/all", d / "A.DAT"); }, "", {{"A.DAT", "0123456789"}}},
        {"a link to a directory",
         [](const fs::path& d) {
             // The directory stays empty and so does not show up in the expected files. A member
             // written through the link would appear as sub/A.DAT.
             fs::create_directory(d / "sub");
             fs::create_directory_symlink("sub", d / "A.DAT");
         },
         "", {{"A.DAT", "0123456789"}}},
        {"a directory",
         [](const fs::path& d) {
             fs::create_directory(d / "A.DAT");
             // The file inside shows that a real directory is neither removed nor emptied to make
             // room for the member.
             write_file(d / "A.DAT" / "inside", "kept");
         },
         "vff: f.tv1: A.DAT: error: " + in_place + "Is a directory\n", {{"A.DAT/inside", "kept"}}},
        {"a FIFO", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "A.DAT").c_str(), 0600), 0); },
         "vff: f.tv1: A.DAT: error: " + in_place + "File exists\n", {{"A.DAT", "(special)"}}},
        {"a socket",
         [](const fs::path& d) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             // The address was zeroed when it was declared, so the path copied in below needs no
             // terminator of its own, as long as it is shorter than sun_path.
             address.sun_family = AF_UNIX;
             const std::string path = (d / "A.DAT").string();
             ASSERT_LT(path.size(), sizeof address.sun_path);
             path.copy(address.sun_path, path.size());
             // Binding is what creates the socket's file at A.DAT. Closing the descriptor
             // afterwards does not remove that file, so it is still there when vff runs.
             ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             close(fd);
         },
         "vff: f.tv1: A.DAT: error: " + in_place + "File exists\n", {{"A.DAT", "(special)"}}},
        {"a device",
         [](const fs::path& d) { ASSERT_EQ(mknod((d / "A.DAT").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); },
         "vff: f.tv1: A.DAT: error: " + in_place + "File exists\n", {{"A.DAT", "(special)"}}},
        {"a hard link to the folder file", [](const fs::path& d) { fs::create_hard_link(d / "f.tv1", d / "A.DAT"); },
         "vff: f.tv1: A.DAT: error: not extracted: A.DAT is the folder file being read\n",
         {{"A.DAT", two_members}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "f.tv1", two_members);
        c.make(dir.path());
        // An ASSERT inside make returns from the lambda alone, so the loop has to look for the
        // failure itself. Otherwise vff would run against a name where nothing was set up.
        if (testing::Test::HasFatalFailure()) continue;
        const Result result = run_vff(dir.path(), {"-q", "f.tv1"});
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.err.empty() ? 0 : 2);
        Files expected = c.files;
        // B.DAT is expected in every case: whatever happens at A.DAT, the next member is still
        // written.
        expected["B.DAT"] = "xyz";
        EXPECT_EQ(files_in(dir.path()), expected);
        // This matters most for the hard link, where A.DAT and the folder file are the same file
        // and writing to one would destroy the other while it is being read.
        EXPECT_EQ(read_file(dir / "f.tv1"), two_members);
    }
}

TEST(Extract, AMemberNamedAsTheFolderFileIsNeverWrittenOverIt)
{
    TempDir dir;
    const std::string folder = FolderBuilder().member("F.TV1", "overwritten!").member("B", "b").bytes();
    write_file(dir / "F.TV1", folder);
    const Result result = run_vff(dir.path(), {"-q", "F.TV1"});
    EXPECT_EQ(result.err, "vff: F.TV1: F.TV1: error: not extracted: F.TV1 is the folder file being read\n");
    EXPECT_EQ(result.status, 2);
    // The folder file must come through byte for byte, and the member after the refused one is
    // still extracted.
    EXPECT_EQ(read_file(dir / "F.TV1"), folder);
    EXPECT_EQ(read_file(dir / "B"), "b");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"B", "F.TV1"}));
}

TEST(Extract, AnOutputDirectoryThatRefusesFilesFailsEachMember)
{
    if (windows) GTEST_SKIP() << wine_root;
    TempDir dir;
    write_file(dir / "f.tv1", two_members);
    fs::create_directory(dir / "locked");
    // Nobody gets write permission, but reading and searching stay allowed, so the failure comes
    // from creating a file and not from reaching the directory.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    RunOptions options;
    // Root is not held back by permission bits, so the run has to drop its privileges for the
    // refusal to happen.
    options.unprivileged = true;
    // The unprivileged user owns nothing here: the folder file must be readable to it.
    fs::permissions(dir / "f.tv1", fs::perms::all);
    const Result result = run_vff(dir.path(), {"-d", "locked", "f.tv1"}, options);
    // Both members fail separately and the run still reaches its summary, unlike a run whose
    // output directory cannot be made.
    EXPECT_EQ(result.out, "f.tv1: 0 members, 0 bytes written\n");
    EXPECT_EQ(result.err, "vff: f.tv1: A.DAT: error: cannot create a temporary file for it: Permission denied\n"
                          "vff: f.tv1: B.DAT: error: cannot create a temporary file for it: Permission denied\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
}

TEST(Extract, ADirectoryThatCannotBeMadeEndsTheRun)
{
    TempDir dir;
    write_file(dir / "f.tv1", two_members);
    write_file(dir / "plain", "a file, not a directory");
    // The parent of sub is a regular file, so no directory can be made below it. This ends the run
    // before the first member, with neither names nor a summary on standard output.
    const Result result = run_vff(dir.path(), {"-d", "plain/sub", "f.tv1"});
    EXPECT_EQ(result.out, "");
    // Only the start of the message is compared, which leaves the wording of the system's reason
    // open.
    EXPECT_TRUE(result.err.starts_with("vff: plain/sub: error: cannot make the directory: ")) << result.err;
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"f.tv1", "plain"}));
}

// The output directory must not be made before an operand has proved to be a folder file. The
// a/b/c case checks that no parent directory is left either, and the last case that a bad operand
// does not keep the next one from being tried.
TEST(Extract, NoDirectoryIsMadeWhereNoOperandIsAFolderFile)
{
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-d", "out", "missing.tv1"}, "vff: missing.tv1: error: cannot open it: " + no_such_file + "\n"},
        {{"-d", "a/b/c", "missing.tv1"}, "vff: missing.tv1: error: cannot open it: " + no_such_file + "\n"},
        {{"-d", "out", "nf.txt"}, "vff: nf.txt: error: not a folder file: it does not begin with \"Velkrune File Folder\"\n"},
        {{"-d", "out", "nf.txt", "missing.tv1"},
         "vff: nf.txt: error: not a folder file: it does not begin with \"Velkrune File Folder\"\n"
         "vff: missing.tv1: error: cannot open it: " + no_such_file + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        write_file(dir / "nf.txt", "hi\n");
        expect_run(dir.path(), c.args, {"", c.err, 2});
        // The one name left is the text file put there above, so neither "out" nor "a" was
        // created.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"nf.txt"});
    }
}

}  // namespace
