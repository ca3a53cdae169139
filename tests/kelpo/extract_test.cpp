// Member extraction, through the built binary.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "kelpo_support.hpp"

namespace {

using test::banner;
using test::FolderBuilder;
using test::pattern;
using test::read_file;
using test::report;
using test::run_kelpo;
using test::TempDir;
using test::write_file;

using Files = std::map<std::string, std::string>;

// Every regular file in the directory but the folder file, with its bytes.
Files members_in(const TempDir& dir, const std::string& folder = "f.tv1")
{
    Files files;
    for (const std::string& name : dir.names()) {
        if (name != folder && std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / name))) {
            files[name] = read_file(dir / name);
        }
    }
    return files;
}

std::string field(const std::string& name)
{
    return name + std::string(12 - name.size(), '\0');
}

TEST(Extract, WritesEveryMemberInDirectoryOrder)
{
    const struct {
        std::string label;
        std::string folder;
        std::string out;
        Files files;
    } cases[] = {
        {"two members",
         FolderBuilder().member("A.DAT", "0123456789").member("B.DAT", "xyz").bytes(),
         banner + "A.DAT written\r\nB.DAT written\r\n",
         {{"A.DAT", "0123456789"}, {"B.DAT", "xyz"}}},
        {"names",
         FolderBuilder()
             .member(field("ABC.DAT"), "1")
             .member("ABCDEFGH.IJK", "2")
             .member(field("readme.txt"), "3")
             .member(std::string("X\0YZ", 4), "4")
             .member("long name here", "5")
             .member("\xe9t\xe9.dat", "6")
             .bytes(),
         banner + "ABC.DAT written\r\nABCDEFGH.IJK written\r\nreadme.txt written\r\nX written\r\n"
                  "long name he written\r\n\xe9t\xe9.dat written\r\n",
         // On Windows, name bytes are the PC's code page 437 characters.
         {{"ABC.DAT", "1"}, {"ABCDEFGH.IJK", "2"}, {"readme.txt", "3"}, {"X", "4"}, {"long name he", "5"},
          {test::windows ? "\u0398t\u0398.dat" : "\xe9t\xe9.dat", "6"}}},
        {"trailing blanks are not part of the file's name",
         FolderBuilder().member("A.DAT       ", "a").member("B C ", "b").bytes(),
         banner + "A.DAT        written\r\nB C  written\r\n",
         {{"A.DAT", "a"}, {"B C", "b"}}},
        {"empty and negative lengths give empty files",
         FolderBuilder().entry("EMPTY", 64, 0).entry("NEGATIVE", 64, -5).entry("LOWEST", -7, INT32_MIN).bytes(),
         banner + "EMPTY written\r\nNEGATIVE written\r\nLOWEST written\r\n",
         {{"EMPTY", ""}, {"NEGATIVE", ""}, {"LOWEST", ""}}},
        {"data past the end reads as zeros",
         FolderBuilder().entry("PAST", 60, 10).entry("BEYOND", 1000, 3).bytes(),
         banner + "PAST written\r\nBEYOND written\r\n",
         {{"PAST", std::string("\0\0\0\0PAST\0\0", 10)}, {"BEYOND", std::string(3, '\0')}}},
        {"the later of two same names wins",
         FolderBuilder().member("A.DAT", "first").member("A.DAT", "second").bytes(),
         banner + "A.DAT written\r\nA.DAT written\r\n",
         {{"A.DAT", "second"}}},
        {"members may overlap and lie anywhere",
         FolderBuilder().entry("MAGIC", 0, 20).entry("HEAD", 9, 4).bytes(),
         banner + "MAGIC written\r\nHEAD written\r\n",
         {{"MAGIC", "Velkrune File Folder"}, {"HEAD", "File"}}},
        {"large members arrive whole",
         FolderBuilder().member("BIG", pattern(3 << 20)).member("SMALL", "s").bytes(),
         banner + "BIG written\r\nSMALL written\r\n",
         {{"BIG", pattern(3 << 20)}, {"SMALL", "s"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "f.tv1", c.folder);
        const auto result = run_kelpo(dir.path(), {"f.tv1"});
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(members_in(dir), c.files);
        EXPECT_EQ(read_file(dir / "f.tv1"), c.folder);
    }
}

TEST(Extract, TrailingDotsAreNoPartOfAWindowsName)
{
    if (!test::windows) GTEST_SKIP() << "only Windows drops dots at the end of a name";
    TempDir dir;
    write_file(dir / "f.tv1", FolderBuilder().member("README.", "r").member("A.DAT. .", "a").bytes());
    const auto result = run_kelpo(dir.path(), {"f.tv1"});
    EXPECT_EQ(result.out, banner + "README. written\r\nA.DAT. . written\r\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(members_in(dir), (Files{{"A.DAT", "a"}, {"README", "r"}}));
}

TEST(Extract, ExistingFilesAreEmptiedAndRewritten)
{
    TempDir dir;
    write_file(dir / "f.tv1", FolderBuilder().member("A.DAT", "new").entry("EMPTY", 64, 0).bytes());
    write_file(dir / "A.DAT", std::string(100, 'o'));
    write_file(dir / "EMPTY", "old");
    const auto result = run_kelpo(dir.path(), {"f.tv1"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(members_in(dir), (Files{{"A.DAT", "new"}, {"EMPTY", ""}}));
}

TEST(Extract, ZerosPastTheEndTakeNoDiskBlocks)
{
    TempDir dir;
    write_file(dir / "f.tv1", FolderBuilder().entry("HOLE", 0, 64 << 20).bytes());
    const auto result = run_kelpo(dir.path(), {"f.tv1"});
    EXPECT_EQ(result.status, 0);
    struct stat status;
    ASSERT_EQ(stat((dir / "HOLE").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 64 << 20);
    EXPECT_LT(status.st_blocks * 512, 1 << 20);
    const std::string bytes = read_file(dir / "HOLE");
    EXPECT_EQ(bytes.substr(0, 20), "Velkrune File Folder");
    EXPECT_EQ(bytes.find_first_not_of('\0', 96), std::string::npos);
}

// A failure ends the run where it happens: the members before it stay whole,
// the member in hand is left as the table says, nothing more is written.
TEST(Extract, FailuresEndTheRunAtTheFailingStatement)
{
    const std::string first = "A.DAT written\r\n";
    const struct {
        std::string label;
        std::string folder;
        std::string out;
        Files files;
    } cases[] = {
        {"entries past the end read as zeros: the empty name",
         FolderBuilder().member("A.DAT", "").count(3).bytes(),
         first + report("Bad file name or number", "0238"),
         {{"A.DAT", ""}}},
        {"negative data offset", FolderBuilder().member("A.DAT", "a").entry("NEG", -1, 5).bytes(),
         first + report("Bad record number", "0271"), {{"A.DAT", "a"}, {"NEG", ""}}},
        {"offsets that pass the bound", FolderBuilder().member("A.DAT", "a").entry("WRAP", 2147483640, 10).bytes(),
         first + report("Bad record number", "0271"), {{"A.DAT", "a"}, {"WRAP", std::string(7, '\0')}}},
        {"the sum wraps negative", FolderBuilder().member("A.DAT", "a").entry("WRAP", INT32_MAX, INT32_MAX).bytes(),
         first + report("Bad record number", "0271"), {{"A.DAT", "a"}, {"WRAP", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "f.tv1", c.folder);
        const auto result = run_kelpo(dir.path(), {"f.tv1"});
        EXPECT_EQ(result.out, banner + c.out);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(members_in(dir), c.files);
    }
}

TEST(Extract, RefusedNamesCreateNothing)
{
    struct Case {
        std::string name;
        std::string message;
    };
    std::vector<Case> cases = {
        {std::string(12, '\0'), "Bad file name or number"},
        {"C:A.DAT", "Bad file name"},
        {"SUB\\A.DAT", "Bad file name"},
        {"SUB/A.DAT", "Bad file name"},
        {"../A.DAT", "Bad file name"},
        {".PROFILE", "Bad file name"},
        {".", "Bad file name"},
        {"*.DAT", "Bad file name"},
        {"A?.DAT", "Bad file name"},
        {"A\tB", "Bad file name"},
        {"\x1b[2J", "Bad file name"},
        {"A\x7f", "Bad file name"},
        {"\x01", "Bad file name"},
        {"     ", "Bad file name"},
    };
    if (test::windows) {
        // The names of devices, and what the Windows file system refuses.
        for (const char* name : {"CON", "nul.txt", "Aux", "COM1", "lpt9.dat", "PRN .X", "A<B", "A>B", "A|B", "A\"B", "..."}) {
            cases.push_back({name, "Bad file name"});
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory(dir / "SUB");
        write_file(dir / "f.tv1", FolderBuilder().member("A.DAT", "a").member(field(c.name), "refused").bytes());
        const auto result = run_kelpo(dir.path(), {"f.tv1"});
        EXPECT_EQ(result.out, banner + "A.DAT written\r\n" + report(c.message, "0238"));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.DAT", "SUB", "f.tv1"}));
        EXPECT_TRUE(std::filesystem::is_empty(dir / "SUB"));
    }
}

TEST(Extract, FolderFileIsNeverItsOwnMember)
{
    TempDir dir;
    const std::string folder = FolderBuilder().member("A.DAT", "a").member("SELF.TV1", "overwritten").bytes();
    write_file(dir / "SELF.TV1", folder);
    auto result = run_kelpo(dir.path(), {"self.tv1"});
    EXPECT_EQ(result.out, banner + "A.DAT written\r\n" + report("Permission denied", "0238"));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_file(dir / "SELF.TV1"), folder);

    // Through a hard link the name differs but the file is the same.
    const std::string linked = FolderBuilder().member("LINK.DAT", "overwritten").bytes();
    write_file(dir / "orig.tv1", linked);
    ASSERT_EQ(link((dir / "orig.tv1").c_str(), (dir / "LINK.DAT").c_str()), 0);
    result = run_kelpo(dir.path(), {"orig.tv1"});
    EXPECT_EQ(result.out, banner + report("Permission denied", "0238"));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_file(dir / "orig.tv1"), linked);
}

TEST(Extract, WhatStandsAtTheNameDecidesHowItIsWritten)
{
    const std::string folder = FolderBuilder().member("A.DAT", "member").bytes();
    const std::string written = banner + "A.DAT written\r\n";
    const std::string refused = banner + report("Path/File access error", "0238");
    const auto read_only = [](const TempDir& dir) {
        write_file(dir / "A.DAT", "kept");
        chmod((dir / "A.DAT").c_str(), 0444);
    };
    const struct {
        std::string label;
        std::function<void(const TempDir&)> put;  // what stands at A.DAT
        bool unprivileged;
        std::string out;
        Files files;  // regular files but the folder file, afterwards
        const char* skip_under_wine;
    } cases[] = {
        {"a regular file is replaced", [](const TempDir& dir) { write_file(dir / "A.DAT", std::string(100, 'z')); },
         false, written, {{"A.DAT", "member"}}, nullptr},
        {"a link is replaced, what it points to is left alone",
         [](const TempDir& dir) {
             write_file(dir / "target", "kept");
             std::filesystem::create_symlink("target", dir / "A.DAT");
         },
         false, written, {{"A.DAT", "member"}, {"target", "kept"}}, test::wine_symlinks},
        {"a dangling link is replaced",
         [](const TempDir& dir) { std::filesystem::create_symlink("/nonexistent/elsewhere", dir / "A.DAT"); }, false,
         written, {{"A.DAT", "member"}}, test::wine_symlinks},
        {"a directory is left as it is",
         [](const TempDir& dir) {
             std::filesystem::create_directory(dir / "A.DAT");
             write_file(dir / "A.DAT" / "inside", "kept");
         },
         false, refused, {}, nullptr},
        {"a FIFO is left unopened: opening it would block the run",
         [](const TempDir& dir) { ASSERT_EQ(mkfifo((dir / "A.DAT").c_str(), 0666), 0); }, false, refused, {}, nullptr},
        {"a read-only file is refused to a user", read_only, true, refused, {{"A.DAT", "kept"}}, test::wine_root},
        {"a read-only file is refused to root too", read_only, false, refused, {{"A.DAT", "kept"}}, test::wine_root},
        {"a file the user may not write is refused",
         [](const TempDir& dir) {
             write_file(dir / "A.DAT", "kept");
             chmod((dir / "A.DAT").c_str(), 0600);  // root's, not the user's
         },
         true, refused, {{"A.DAT", "kept"}}, test::wine_root},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (test::windows && c.skip_under_wine) continue;
        TempDir dir;
        write_file(dir / "f.tv1", folder);
        c.put(dir);
        test::RunOptions options;
        options.unprivileged = c.unprivileged;
        const auto result = run_kelpo(dir.path(), {"f.tv1"}, options);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, c.out == written ? 0 : 2);
        EXPECT_EQ(members_in(dir), c.files);
        EXPECT_FALSE(std::filesystem::is_symlink(dir / "A.DAT"));
        if (std::filesystem::is_directory(dir / "A.DAT")) {
            EXPECT_EQ(read_file(dir / "A.DAT" / "inside"), "kept");
        }
    }
}

// The file at a member's name is a new one: other names of the old file keep
// its bytes and its mode, and nothing of that mode comes to the member.
TEST(Extract, AHardLinkAtTheNameKeepsItsFile)
{
    if (test::windows) GTEST_SKIP() << "the Windows build empties a file at the name in place, as DOS did";
    TempDir dir;
    TempDir elsewhere;
    write_file(elsewhere / "setuid", "original");
    ASSERT_EQ(chmod((elsewhere / "setuid").c_str(), 04755), 0);
    ASSERT_EQ(link((elsewhere / "setuid").c_str(), (dir / "HL").c_str()), 0);
    write_file(dir / "f.tv1", FolderBuilder().member("HL", "member").bytes());
    const auto result = run_kelpo(dir.path(), {"f.tv1"});
    EXPECT_EQ(result.out, banner + "HL written\r\n");
    EXPECT_EQ(read_file(elsewhere / "setuid"), "original");
    struct stat status;
    ASSERT_EQ(stat((elsewhere / "setuid").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 04755u);
    EXPECT_EQ(read_file(dir / "HL"), "member");
    ASSERT_EQ(stat((dir / "HL").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07000, 0u);
    EXPECT_EQ(status.st_nlink, 1u);
}

TEST(Extract, StandardOutputRedirectedToAMembersNameKeepsItsOwnFile)
{
    if (test::windows) GTEST_SKIP() << "the Windows build empties a file at the name in place, as DOS did";
    TempDir dir;
    write_file(dir / "G.TV1", FolderBuilder().member("A.DAT", "a").member("LOG", "the member").bytes());
    test::RunOptions options;
    options.stdout_file = dir / "LOG";
    const auto result = run_kelpo(dir.path(), {"G.TV1"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir / "LOG"), "the member");
}

// Two runs into one directory: each member ends whole, one run's or the
// other's, never a mix.
TEST(Extract, ConcurrentRunsLeaveEveryMemberWhole)
{
    if (test::windows) GTEST_SKIP() << "on Windows a second writer of a name meets a sharing violation, as on DOS";
    TempDir dir;
    const std::string a(8 << 20, 'A');
    const std::string b(8 << 20, 'B');
    write_file(dir / "a.tv1", FolderBuilder().member("M", a).member("N", a).bytes());
    write_file(dir / "b.tv1", FolderBuilder().member("M", b).member("N", b).bytes());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::thread> runs;
        std::vector<int> statuses(4);
        for (int i = 0; i < 4; ++i) {
            runs.emplace_back([&, i] { statuses[i] = run_kelpo(dir.path(), {i % 2 ? "b.tv1" : "a.tv1"}).status; });
        }
        for (std::thread& run : runs) run.join();
        EXPECT_EQ(statuses, std::vector<int>(4, 0));
        for (const char* name : {"M", "N"}) {
            const std::string bytes = read_file(dir / name);
            EXPECT_TRUE(bytes == a || bytes == b) << name << " is a mix";
        }
    }
}

// A member whose data lies in a hole of a sparse folder file gets a hole
// there too: its zeros are neither read nor written.
TEST(Extract, HolesOfTheFolderFileStayHoles)
{
    if (test::windows) GTEST_SKIP() << "the Windows build does not ask where a folder file's holes are";
    TempDir dir;
    constexpr std::int32_t hole_start = 1 << 20;
    constexpr std::int32_t hole_length = 256 << 20;
    const std::string data = "d" + pattern(99'999);
    std::string folder = FolderBuilder()
                             .entry("HOLEY", hole_start - 10, hole_length + 20)
                             .entry("TAIL", hole_start + hole_length, static_cast<std::int32_t>(data.size()))
                             .bytes();
    folder.resize(hole_start, 'h');
    write_file(dir / "f.tv1", folder);
    ASSERT_EQ(truncate((dir / "f.tv1").c_str(), hole_start + hole_length), 0);
    {
        std::ofstream out(dir / "f.tv1", std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(hole_start + hole_length);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    struct stat status;
    ASSERT_EQ(stat((dir / "f.tv1").c_str(), &status), 0);
    if (status.st_blocks * 512 > (16 << 20)) GTEST_SKIP() << "this file system keeps no holes";
    const auto result = run_kelpo(dir.path(), {"f.tv1"});
    EXPECT_EQ(result.out, banner + "HOLEY written\r\nTAIL written\r\n");
    ASSERT_EQ(stat((dir / "HOLEY").c_str(), &status), 0);
    EXPECT_EQ(status.st_size, hole_length + 20);
    EXPECT_LT(status.st_blocks * 512, 16 << 20);
    const std::string holey = read_file(dir / "HOLEY");
    EXPECT_EQ(holey.substr(0, 10), std::string(10, 'h'));
    EXPECT_EQ(holey.find_first_not_of('\0', 10), static_cast<std::size_t>(hole_length + 10));
    EXPECT_EQ(holey.substr(hole_length + 10), data.substr(0, 10));
    EXPECT_EQ(read_file(dir / "TAIL"), data);
}

TEST(Extract, FullDiskStopsTheMemberWhereTheDiskFilled)
{
    if (test::windows) GTEST_SKIP() << "Windows has no file-size limit for a process to fill";
    // Its data runs from inside the directory past the end of the file.
    const std::string crossing = FolderBuilder().member("A.DAT", "a").entry("ZEROS", 90, 900'000).bytes();
    std::string crossing_kept = crossing.substr(90);
    crossing_kept.resize(300'000, '\0');
    const struct {
        std::string label;
        std::string folder;
        rlim_t limit;
        Files files;
    } cases[] = {
        {"in the member's data", FolderBuilder().member("A.DAT", "a").member("BIG", pattern(300'000)).bytes(),
         200'000, {{"A.DAT", "a"}, {"BIG", pattern(300'000).substr(0, 200'000)}}},
        {"in the zeros past the end", crossing, 300'000, {{"A.DAT", "a"}, {"ZEROS", crossing_kept}}},
        {"at the first byte", FolderBuilder().member("A.DAT", "a").member("NEXT", "b").bytes(), 0,
         {{"A.DAT", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "f.tv1", c.folder);
        test::RunOptions limited;
        limited.file_size_limit = c.limit;
        const auto result = run_kelpo(dir.path(), {"f.tv1"}, limited);
        const std::string before = c.limit == 0 ? "" : "A.DAT written\r\n";
        EXPECT_EQ(result.out, banner + before + report("Disk full", "0285"));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(members_in(dir), c.files);
    }
}

TEST(Extract, LostStandardOutputNeverStopsTheRun)
{
    const std::string folder = FolderBuilder().member("A.DAT", "a").member("B.DAT", "b").bytes();
    for (const bool closed_pipe : {true, false}) {
        if (test::windows && !closed_pipe) continue;  // Wine itself needs descriptors 0 to 2
        TempDir dir;
        write_file(dir / "f.tv1", folder);
        test::RunOptions options;
        options.stdout_closed_pipe = closed_pipe;
        options.close_standard_fds = !closed_pipe;
        const auto result = run_kelpo(dir.path(), {"f.tv1"}, options);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(members_in(dir), (Files{{"A.DAT", "a"}, {"B.DAT", "b"}}));
    }
}

TEST(Extract, TheSampleUnpacks)
{
    TempDir dir;
    const auto result = run_kelpo(dir.path(), {KELPO_SAMPLE});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"MAP01.DAT", "README.TXT", "TILES.PAL"}));
}

}  // namespace
