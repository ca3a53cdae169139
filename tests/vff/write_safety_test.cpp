// vff -c and -u where more than the folder file is at stake: other runs at
// the same time, sources that are no plain files, and the files already at
// the folder file's name.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kelpo_support.hpp"
#include "vff_support.hpp"

namespace {

using test::expect_run;
using test::Expected;
using test::field;
using test::FolderBuilder;
using test::TempDir;

TEST(VffWriteLock, TwoUpdatesAtOnceKeepBothChanges)
{
    const TempDir dir;
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::write_file(dir / "F.TV1", FolderBuilder().member(field("A.DAT"), "a").member(field("B.DAT"), "b").bytes());
        // Longer than the old bytes, so that each is appended and the entries change.
        const std::string a = "a of round " + std::to_string(round), b = "b of round " + std::to_string(round);
        test::write_file(dir / "one/A.DAT", a);
        test::write_file(dir / "two/B.DAT", b);
        test::Result first;
        std::thread other([&] { first = test::run_vff(dir.path(), {"-uq", "F.TV1", "one/A.DAT"}); });
        const test::Result second = test::run_vff(dir.path(), {"-uq", "F.TV1", "two/B.DAT"});
        other.join();
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(second.status, 0) << second.err;
        std::filesystem::remove_all(dir / "out");
        expect_run(dir.path(), {"-q", "-d", "out", "F.TV1"}, {"", "", 0});
        EXPECT_EQ(test::read_file(dir / "out/A.DAT"), a);
        EXPECT_EQ(test::read_file(dir / "out/B.DAT"), b);
    }
}

// Two -r at once of a folder file that is not there: one makes it, the
// other puts its member into what the first made.
TEST(VffWriteLock, TwoAddsToAMissingFolderFileKeepBoth)
{
    const TempDir dir;
    test::write_file(dir / "A.DAT", "a");
    test::write_file(dir / "B.DAT", "b");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::filesystem::remove(dir / "N.TV1");
        test::Result first;
        std::thread other([&] { first = test::run_vff(dir.path(), {"-rq", "N.TV1", "A.DAT"}); });
        const test::Result second = test::run_vff(dir.path(), {"-rq", "N.TV1", "B.DAT"});
        other.join();
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(second.status, 0) << second.err;
        const test::Result names = test::run_vff(dir.path(), {"-l", "--names", "N.TV1"});
        EXPECT_TRUE(names.out == "A.DAT\nB.DAT\n" || names.out == "B.DAT\nA.DAT\n") << names.out;
    }
}

TEST(VffWriteLock, NoWaitFailsAtOnceWhileAnotherRunWrites)
{
    if (test::windows) GTEST_SKIP() << "Wine's locks are its own, not the test's flock";
    const TempDir dir;
    const std::string folder = FolderBuilder().member(field("A.DAT"), "a").bytes();
    test::write_file(dir / "F.TV1", folder);
    test::write_file(dir / "A.DAT", "new");
    const int held = open((dir / "F.TV1").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const std::string busy = "vff: F.TV1: error: another run is writing it; nothing is changed\n";
    expect_run(dir.path(), {"-u", "--no-wait", "F.TV1", "A.DAT"}, {"", busy, 2});
    expect_run(dir.path(), {"-c", "--no-wait", "F.TV1", "A.DAT"}, {"", busy, 2});
    expect_run(dir.path(), {"-r", "--no-wait", "F.TV1", "A.DAT"}, {"", busy, 2});
    expect_run(dir.path(), {"--delete", "--no-wait", "F.TV1", "A.DAT"}, {"", busy, 2});
    expect_run(dir.path(), {"--rename", "--no-wait", "F.TV1", "A.DAT", "B.DAT"}, {"", busy, 2});
    expect_run(dir.path(), {"--compact", "--no-wait", "F.TV1"}, {"", busy, 2});
    EXPECT_EQ(test::read_file(dir / "F.TV1"), folder);
    // Without --no-wait the run waits for the lock, then writes.
    test::Result waited;
    std::thread waiting([&] { waited = test::run_vff(dir.path(), {"-uq", "F.TV1", "A.DAT"}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(test::read_file(dir / "F.TV1"), folder) << "written while the lock was held";
    close(held);
    waiting.join();
    EXPECT_EQ(waited.status, 0) << waited.err;
    expect_run(dir.path(), {"-p", "F.TV1"}, {"new", "", 0});
}

TEST(VffCreate, ReplacesOnlyAFolderFileOrAnEmptyFile)
{
    const std::string refused =
        "error: exists and is not a folder file, so it is not replaced (remove it first to replace it)\n";
    const std::string made = FolderBuilder().member(field("b.zip"), "zip").bytes();
    const struct {
        std::string what;
        std::string there;
        Expected expected;
        std::string after;
    } cases[] = {
        {"a text file: FOLDER and FILE swapped", "my notes", {"", "vff: notes.txt: " + refused, 2}, "my notes"},
        {"shorter than the magic", "Velk", {"", "vff: notes.txt: " + refused, 2}, "Velk"},
        {"empty, as mktemp leaves it", "", {"", "", 0}, made},
        {"a folder file", FolderBuilder().member(field("OLD"), "old").bytes(), {"", "", 0}, made},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        test::write_file(dir / "notes.txt", c.there);
        test::write_file(dir / "b.zip", "zip");
        expect_run(dir.path(), {"-cq", "notes.txt", "b.zip"}, c.expected);
        EXPECT_TRUE(test::read_file(dir / "notes.txt") == c.after);
    }
}

// A FIFO or a device at the folder file's name is never replaced, by any
// writing mode, and the refusal says what it is.
TEST(VffWrite, NamesWhatStandsAtTheNameWhereNoFileCanTakeItsPlace)
{
    if (test::windows) GTEST_SKIP() << "no FIFOs or devices under Wine's paths";
    const struct {
        std::string what;
        mode_t kind;
    } kinds[] = {{"a FIFO", S_IFIFO}, {"a block device", S_IFBLK}, {"a character device", S_IFCHR}};
    const std::vector<std::vector<std::string>> modes = {
        {"-c", "F.TV1", "A.DAT"},      {"-u", "F.TV1", "A.DAT"},          {"-u", "--in-place", "F.TV1", "A.DAT"},
        {"-r", "F.TV1", "A.DAT"},      {"--delete", "F.TV1", "A.DAT"},    {"--rename", "F.TV1", "A.DAT", "B.DAT"},
        {"--compact", "F.TV1"},
    };
    for (const auto& kind : kinds) {
        const TempDir dir;
        test::write_file(dir / "A.DAT", "a");
        // An unattached loop device's numbers: nothing is read through it.
        if (mknod((dir / "F.TV1").c_str(), kind.kind | 0600, kind.kind == S_IFIFO ? 0 : makedev(7, 200)) != 0) {
            std::cout << "skipped " << kind.what << ": " << std::strerror(errno) << "\n";
            continue;
        }
        for (const auto& args : modes) {
            SCOPED_TRACE(kind.what + " with " + args.front());
            expect_run(dir.path(), args,
                       {"", "vff: F.TV1: error: is " + kind.what +
                                ", not a file: a folder file cannot take its place; nothing is changed\n",
                        2});
            struct stat status;
            ASSERT_EQ(lstat((dir / "F.TV1").c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & S_IFMT, kind.kind);
        }
    }
}

TEST(VffWriteSources, AFileThatHoldsFewerBytesThanItsLengthChangesNothing)
{
    // A file of the kernel's that says 4096 bytes and holds a few.
    const std::string fewer = "/sys/kernel/mm/transparent_hugepage/enabled";
    if (test::windows || !std::filesystem::exists(fewer)) GTEST_SKIP() << "no " << fewer << " here";
    const TempDir dir;
    const std::string old = FolderBuilder().member(field("enabled"), "old").bytes();
    test::write_file(dir / "F.TV1", old);
    const std::string changed = "error: changed while the folder file was written; nothing is changed\n";
    expect_run(dir.path(), {"-u", "F.TV1", fewer}, {"", "vff: F.TV1: " + fewer + ": " + changed, 2});
    EXPECT_EQ(test::read_file(dir / "F.TV1"), old);
    expect_run(dir.path(), {"-c", "G.TV1", fewer}, {"", "vff: G.TV1: " + fewer + ": " + changed, 2});
    EXPECT_EQ(dir.names(), std::vector<std::string>{"F.TV1"});
}

// Sources whose length says nothing are read to their end: a FIFO, a file
// of the kernel's that says 0 bytes, a device past the longest member.
TEST(VffWriteSources, APipeADeviceAndAKernelFileGiveWhatTheyHold)
{
    if (test::windows) GTEST_SKIP() << "no FIFOs, /proc or /dev under Wine's paths";
    const TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // The writer gives up after a few seconds without a reader, so that a run
    // that never reads fails the test instead of holding it.
    std::thread writer([&] {
        for (int tries = 0; tries < 500; ++tries) {
            const int fd = open((dir / "pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                EXPECT_EQ(write(fd, "through a pipe", 14), 14);
                close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "nothing read the FIFO";
    });
    expect_run(dir.path(), {"-cq", "F.TV1", "pipe"}, {"", "", 0});
    writer.join();
    expect_run(dir.path(), {"-p", "F.TV1"}, {"through a pipe", "", 0});

    std::ifstream proc("/proc/version", std::ios::binary);
    const std::string version{std::istreambuf_iterator<char>(proc), std::istreambuf_iterator<char>()};
    expect_run(dir.path(), {"-cq", "G.TV1", "/proc/version"}, {"", "", 0});
    expect_run(dir.path(), {"-p", "G.TV1"}, {version, "", 0});
    test::write_file(dir / "G.TV1", FolderBuilder().member(field("version"), "old").bytes());
    expect_run(dir.path(), {"-uq", "G.TV1", "/proc/version"}, {"", "", 0});
    expect_run(dir.path(), {"-p", "G.TV1"}, {version, "", 0});

    const std::string g = test::read_file(dir / "G.TV1");
    const std::string endless = "vff: G.TV1: /dev/zero: error: gives more than 2147483647 bytes: a member holds at most "
                                "2147483647 bytes (its length is a signed 32-bit number)\n";
    test::write_file(dir / "zero", "z");
    expect_run(dir.path(), {"-c", "H.TV1", "zero", "/dev/zero"}, {"", "vff: H.TV1" + endless.substr(10), 2});
    expect_run(dir.path(), {"-u", "G.TV1", "/dev/zero"}, {"", endless, 2});
    EXPECT_EQ(test::read_file(dir / "G.TV1"), g);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"F.TV1", "G.TV1", "pipe", "zero"}));
}

// As many FILEs as a count holds, each over its own member: every one is
// found, and the run ends well inside the runner's time limit.
TEST(VffUpdate, AsManyFilesAsACountHolds)
{
    if (test::windows) GTEST_SKIP() << "a Windows command line holds at most 32767 characters";
    const TempDir dir;
    std::filesystem::create_directories(dir / "in");
    std::vector<std::string> create = {"-cq", "F.TV1"}, update = {"-uq", "F.TV1"}, again = {"-cq", "G.TV1"};
    for (int i = 0; i < 32767; ++i) {
        const std::string name = "M" + std::to_string(10000 + i) + ".DAT";
        test::write_file(dir / name, "x");
        test::write_file(dir / "in" / name, "y");
        create.push_back(name);
        update.push_back("in/" + name);
        again.push_back("in/" + name);
    }
    expect_run(dir.path(), create, {"", "", 0});
    expect_run(dir.path(), update, {"", "", 0});
    expect_run(dir.path(), again, {"", "", 0});
    EXPECT_TRUE(test::read_file(dir / "F.TV1") == test::read_file(dir / "G.TV1"));
}

// -c refuses on every platform the names a Windows kelpo would refuse.
TEST(VffCreate, RefusesEveryWindowsDeviceName)
{
    const std::string device = "error: kelpo would refuse it: the name is a Windows device (CON PRN AUX NUL CONIN$ "
                               "CONOUT$ COM0-9 LPT0-9, superscript digits too)\n";
    for (const std::string name : {"COM0", "lpt0.txt", "CONIN$", "conout$.dat", "COM\xc2\xb2", "LPT\xc2\xb2.BIN", "AUX"}) {
        SCOPED_TRACE(name);
        if (test::windows) break;  // such a FILE cannot be made there
        const TempDir dir;
        test::write_file(dir / name, "x");
        expect_run(dir.path(), {"-c", "F.TV1", name}, {"", "vff: F.TV1: " + name + ": " + device, 2});
        EXPECT_FALSE(std::filesystem::exists(dir / "F.TV1"));
    }
    const TempDir dir;
    test::write_file(dir / "COM10", "x");
    expect_run(dir.path(), {"-cq", "F.TV1", "COM10"}, {"", "", 0});
}

// A member whose data covers the directory reads the entry an update
// rewrites: the update is refused rather than change it without a word.
TEST(VffUpdate, RefusesToChangeAnotherMembersBytes)
{
    const TempDir dir;
    const std::string folder = FolderBuilder().member(field("A.DAT"), "a").entry(field("WHOLE"), 0, 129).bytes();
    test::write_file(dir / "F.TV1", folder);
    test::write_file(dir / "A.DAT", "longer");
    expect_run(dir.path(), {"-u", "F.TV1", "A.DAT"},
               {"", "vff: F.TV1: error: member 2 (WHOLE) reads bytes of the header or the directory, which this edit changes; nothing is changed\n", 2});
    EXPECT_EQ(test::read_file(dir / "F.TV1"), folder);
    // The member over the directory may itself be replaced: no other reads its entry.
    test::write_file(dir / "WHOLE", "whole");
    expect_run(dir.path(), {"-uq", "F.TV1", "WHOLE"}, {"", "", 0});
    expect_run(dir.path(), {"-p", "-F", "A.DAT", "F.TV1"}, {"a", "", 0});
}

// A FILE that holds what extraction gives for its member leaves the folder
// file byte for byte, however odd the member.
TEST(VffUpdate, AnUnchangedFileChangesNoByte)
{
    const struct {
        std::string what;
        std::string folder;
        std::string file;  // A.DAT as extracted
    } cases[] = {
        {"data that another member shares",
         FolderBuilder().member(field("B.DAT"), "shared bytes").entry(field("A.DAT"), 128, 6).bytes(), "shared"},
        {"cut by the end of the file", FolderBuilder().entry(field("A.DAT"), 96, 10).bytes().append("abc"),
         std::string("abc") + std::string(7, '\0')},
        {"a negative length", FolderBuilder().entry(field("A.DAT"), 96, -5).bytes(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        test::write_file(dir / "F.TV1", c.folder);
        test::write_file(dir / "A.DAT", c.file);
        EXPECT_TRUE(test::run_vff(dir.path(), {"-p", "F.TV1"}).out.ends_with(c.file)) << "not what extraction gives";
        const test::Result result = test::run_vff(dir.path(), {"-uq", "F.TV1", "A.DAT"});
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(test::read_file(dir / "F.TV1") == c.folder) << "the folder file changed";
    }
}

// kelpo writes a stored byte past 127 as that byte of the file's name:
// -c --raw-names of what it wrote, in directory order, gives back a folder
// file in -c's own layout byte for byte; without it such a name is not UTF-8
// and is taken as its bytes, with a note.
TEST(VffRoundTrip, KelpoThenCreateWithRawNames)
{
    if (test::windows) GTEST_SKIP() << "Windows names are UTF-16: a name's bytes cannot be given raw";
    const std::vector<std::pair<std::string, std::string>> members = {
        {"CAF\x82.TXT", "caf\xe9"}, {"\xe1LPHA.DAT", test::pattern(3000)}, {"PLAIN.BIN", ""}};
    FolderBuilder builder;
    for (const auto& [name, bytes] : members) builder.member(field(name), bytes);
    const std::string folder = builder.bytes();
    const TempDir dir;
    test::write_file(dir / "F.TV1", folder);
    ASSERT_EQ(test::run_kelpo(dir.path(), {"F.TV1"}).status, 0);
    std::vector<std::string> raw = {"-cq", "--raw-names", "RAW.TV1"}, plain = {"-c", "PLAIN.TV1"};
    for (const auto& [name, bytes] : members) {
        raw.push_back(name);
        plain.push_back(name);
    }
    expect_run(dir.path(), raw, {"", "", 0});
    EXPECT_TRUE(test::read_file(dir / "RAW.TV1") == folder) << "not the folder file kelpo read";
    const test::Result result = test::run_vff(dir.path(), plain);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "vff: PLAIN.TV1: CAF\xc3\xa9.TXT: note: its name is not UTF-8: its bytes are the member's name as they are\n"
                          "vff: PLAIN.TV1: \xc3\x9fLPHA.DAT: note: its name is not UTF-8: its bytes are the member's name as they are\n");
    EXPECT_TRUE(test::read_file(dir / "PLAIN.TV1") == folder);
}

// Root keeps a user's set-user-ID file the user's; a user who cannot keep
// root's ownership keeps no set-ID bit.
TEST(VffUpdate, OwnerGroupAndSetIdBits)
{
    if (test::windows) GTEST_SKIP() << "Windows files have no owners and modes here";
    if (geteuid() != 0) GTEST_SKIP() << "files of another user need root to make";
    const auto status_of = [](const std::filesystem::path& path) {
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0);
        return status;
    };
    const struct {
        std::string what;
        uid_t owner;
        gid_t group;
        bool unprivileged;
        mode_t after;
        uid_t owner_after;
        gid_t group_after;
    } cases[] = {
        {"root updates a user's set-user-ID file", 65534, 65534, false, 06755, 65534, 65534},
        {"a user updates root's set-ID file", 0, 0, true, 0755, 65534, 65534},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        test::write_file(dir / "F.TV1", FolderBuilder().member(field("A.DAT"), "a").bytes());
        test::write_file(dir / "A.DAT", "longer");
        ASSERT_EQ(chown((dir / "F.TV1").c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod((dir / "F.TV1").c_str(), 06755), 0);
        test::RunOptions as;
        as.unprivileged = c.unprivileged;
        const test::Result result = test::run_vff(dir.path(), {"-uq", "F.TV1", "A.DAT"}, as);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        const struct stat after = status_of(dir / "F.TV1");
        EXPECT_EQ(after.st_mode & 07777, c.after);
        EXPECT_EQ(after.st_uid, c.owner_after);
        EXPECT_EQ(after.st_gid, c.group_after);
    }
}

}  // namespace
