// What a writing mode tells of what it did, or with --dry-run of what it
// would do; edits that change no byte leave the file alone; -r makes a
// folder file that is not there yet.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vff_support.hpp"

namespace {

using test::expect_run;
using test::Expected;
using test::field;
using test::FolderBuilder;
using test::TempDir;

// The file's identity and when it was last changed: a file left alone keeps both.
std::pair<ino_t, std::timespec> stamp(const std::filesystem::path& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return {status.st_ino, status.st_mtim};
}

// Compares the time field by field because timespec has no operator== of its own, which the pair's
// comparison would need.
bool same_stamp(const std::pair<ino_t, std::timespec>& a, const std::pair<ino_t, std::timespec>& b)
{
    return a.first == b.first && a.second.tv_sec == b.second.tv_sec && a.second.tv_nsec == b.second.tv_nsec;
}

TEST(VffDryRun, EveryWritingModeTellsAndChangesNothing)
{
    // 40 dead bytes after A.DAT's, for --compact to reclaim.
    const std::string folder =
        FolderBuilder().member(field("A.DAT"), "aaa" + std::string(40, '-')).member(field("B.DAT"), "bbbb").bytes();
    // The same two members without the dead bytes: 64 bytes before the first entry, two entries of
    // 32, then 3 and 4 bytes of data, 135 in all. That is the size --compact announces for the
    // file with dead bytes.
    const std::string compact = FolderBuilder().member(field("A.DAT"), "aaa").member(field("B.DAT"), "bbbb").bytes();
    std::string dead = folder;
    // The first entry starts at 64 and holds its length at 20, little-endian. Setting it from 43
    // to 3 leaves the 40 dashes in the file with no member reading them.
    dead.replace(64 + 20, 4, std::string("\3\0\0\0", 4));
    const std::string nothing = "; nothing is changed\n";
    // The sizes follow from the layout. The starting file has 128 + 43 + 4 = 175 bytes; adding
    // NEW.DAT costs an entry and one byte, 208, and deleting B.DAT saves an entry and four bytes,
    // 139. With --in-place only the bytes touched count: 12 for a name field, and 13 for the 5
    // bytes of "new a" plus 8, the size of an entry's offset and length together.
    const struct {
        std::string what;
        std::string start;
        std::vector<std::string> args;
        Expected expected;
    } cases[] = {
        {"-c", folder, {"-c", "F.TV1", "A.DAT", "NEW.DAT"},
         {"A.DAT: would be stored\nNEW.DAT: would be stored\nF.TV1: dry run: 2 members would be stored, 134 bytes would be "
          "written" + nothing, "", 0}},
        {"-c of a new name", "", {"-c", "G.TV1", "NEW.DAT"},
         {"NEW.DAT: would be stored\nG.TV1: dry run: 1 member would be stored, 97 bytes would be written" + nothing, "", 0}},
        {"-u", folder, {"-u", "F.TV1", "A.DAT", "B.DAT"},
         {"A.DAT: would be replaced\nB.DAT: unchanged\nF.TV1: dry run: 1 member would be replaced, 1 unchanged, 175 bytes "
          "would be written" + nothing, "", 0}},
        {"-u --in-place", folder, {"-u", "--in-place", "F.TV1", "A.DAT"},
         {"A.DAT: would be replaced\nF.TV1: dry run: 1 member would be replaced, 13 bytes would be written" + nothing, "", 0}},
        {"-r", folder, {"-r", "F.TV1", "NEW.DAT", "B.DAT"},
         {"NEW.DAT: would be added\nB.DAT: unchanged\nF.TV1: dry run: 1 member would be added, 1 unchanged, 208 "
          "bytes would be written" + nothing, "", 0}},
        {"--delete", folder, {"--delete", "F.TV1", "B.DAT"},
         {"B.DAT: would be deleted\nF.TV1: dry run: 1 member would be deleted, 139 bytes would be written" + nothing, "", 0}},
        {"--rename --in-place", folder, {"--rename", "--in-place", "F.TV1", "B.DAT", "C.DAT"},
         {"C.DAT: would be renamed\nF.TV1: dry run: 1 member would be renamed, 12 bytes would be written" + nothing, "", 0}},
        {"--compact", dead, {"--compact", "F.TV1"},
         {"A.DAT: would be kept\nB.DAT: would be kept\nF.TV1: dry run: 2 members would be kept, 135 bytes would be written, "
          "40 bytes would be reclaimed" + nothing, "", 0}},
        {"--compact of a compact file", compact, {"--compact", "F.TV1"},
         {"A.DAT: would be kept\nB.DAT: would be kept\nF.TV1: dry run: 2 members would be kept, already compact, nothing "
          "would be written\n", "", 0}},
        {"refused as the real run is", folder, {"--delete", "F.TV1", "Z.DAT"},
         {"", "vff: F.TV1: error: no member matches \"Z.DAT\"; nothing is changed\n", 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        test::write_file(dir / "A.DAT", "new a");
        test::write_file(dir / "B.DAT", "bbbb");
        test::write_file(dir / "NEW.DAT", "n");
        // An empty start means that there is no folder file at all, not that there is one of zero
        // bytes.
        if (!c.start.empty()) test::write_file(dir / "F.TV1", c.start);
        std::vector<std::string> args = c.args;
        // The option goes in right behind the mode, so c.args itself stays as it is for the real
        // run below.
        args.insert(args.begin() + 1, "--dry-run");
        expect_run(dir.path(), args, c.expected);
        std::vector<std::string> names = {"A.DAT", "B.DAT", "NEW.DAT"};
        if (!c.start.empty()) {
            // The list is in name order, so F.TV1 belongs between B.DAT and NEW.DAT.
            names.insert(names.begin() + 2, "F.TV1");
            EXPECT_TRUE(test::read_file(dir / "F.TV1") == c.start);
        }
        // Comparing the whole directory also catches a temporary file left behind, or a G.TV1 made
        // by the dry run.
        EXPECT_EQ(dir.names(), names);
        // The real run does what the dry run said, to the byte.
        const test::Result real = test::run_vff(dir.path(), c.args);
        // The real run starts from the same files, since the checks above showed them untouched,
        // and has to end with the status the dry run had.
        EXPECT_EQ(real.status, c.expected.status);
        const std::size_t would = c.expected.out.find(" bytes would be written");
        // The refused case and the already compact one name no byte count, so for them only the
        // status is compared.
        if (would != std::string::npos) {
            // Cuts the number out of the expected line: the search runs backwards from its last
            // digit to the space before it. From "134 bytes would be written" this takes 134, and
            // the real run then has to say "134 bytes written".
            const std::size_t from = c.expected.out.rfind(' ', would - 1) + 1;
            EXPECT_NE(real.out.find(c.expected.out.substr(from, would - from) + " bytes written"), std::string::npos) << real.out;
        }
    }
    // A mode that only reads refuses the option while looking at its arguments, so no F.TV1 is
    // needed here.
    expect_run(".", {"-l", "--dry-run", "F.TV1"}, {"", "vff: --dry-run only applies to the writing modes\n"
                                                          "Try 'vff --help' for more information.\n", 2});
}

// Where the real run is refused before it writes (here: the folder file's
// directory takes no new file, its file no writing), the dry run is
// refused as well, with the same words.
TEST(VffDryRun, IsRefusedWhereTheRealRunWouldBe)
{
    if (test::windows) GTEST_SKIP() << test::wine_root;
    const std::string folder = FolderBuilder().member(field("A.DAT"), "aaa").member(field("B.DAT"), "bbbb").bytes();
    // One case for each way of writing: a new file put in the old one's place, writing into the
    // file itself, and a folder file that does not exist yet.
    const std::vector<std::string> cases[] = {
        {"-u", "locked/F.TV1", "B.DAT"},
        {"-r", "locked/F.TV1", "B.DAT"},
        {"--delete", "locked/F.TV1", "B.DAT"},
        {"--rename", "locked/F.TV1", "B.DAT", "C.DAT"},
        {"-u", "--in-place", "locked/F.TV1", "B.DAT"},
        {"-c", "locked/NEW.TV1", "A.DAT"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const TempDir dir;
        test::write_file(dir / "A.DAT", "new a");
        test::write_file(dir / "B.DAT", "new b");
        std::filesystem::create_directory(dir / "locked");
        // Has to come before the permissions change, after which the directory takes no new file.
        test::write_file(dir / "locked" / "F.TV1", folder);
        // Sets the mode outright, whatever the umask left: anyone may read the folder file, so the
        // refusal comes from writing and not from opening it.
        std::filesystem::permissions(dir / "locked" / "F.TV1", std::filesystem::perms(0644));
        std::filesystem::permissions(dir / "locked", std::filesystem::perms(0555));
        test::RunOptions options;
        // Root is not held back by permission bits; without this, a test run as root would see the
        // writes succeed.
        options.unprivileged = true;
        std::vector<std::string> dry = args;
        dry.insert(dry.begin() + 1, "--dry-run");
        // The dry run goes first, so it meets the directory before a real run has tried anything
        // in it.
        const test::Result tried = test::run_vff(dir.path(), dry, options);
        const test::Result real = test::run_vff(dir.path(), args, options);
        EXPECT_EQ(real.status, 2);
        // Without this, two runs that both said nothing would pass the comparison of their
        // messages.
        EXPECT_NE(real.err, "");
        EXPECT_EQ(tried.err, real.err);
        EXPECT_EQ(tried.status, real.status);
        // Entries can be removed from the directory again only once it is writable, which clearing
        // up the temporary directory depends on.
        std::filesystem::permissions(dir / "locked", std::filesystem::perms(0755));
        EXPECT_TRUE(test::read_file(dir / "locked" / "F.TV1") == folder);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "locked")) left.push_back(entry.path().filename());
        // Neither NEW.TV1 nor a half-made temporary file may remain after the two refusals.
        EXPECT_EQ(left, std::vector<std::string>{"F.TV1"});
    }
}

// Edits whose every FILE already holds its member, a compaction of a compact
// file and a rename to the name it has leave the file itself alone.
TEST(VffEdit, WhatChangesNoByteLeavesTheFileAlone)
{
    const std::string folder = FolderBuilder().member(field("A.DAT"), "aaa").member(field("B.DAT"), "bbbb").bytes();
    // Under -u and -r an unchanged FILE is still listed by its member's name and counted as
    // unchanged; --compact without -v gives the summary alone.
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"-u", "F.TV1", "A.DAT", "B.DAT"}, "A.DAT\nB.DAT\nF.TV1: 0 members replaced, 2 unchanged, nothing written\n"},
        {{"-u", "--in-place", "F.TV1", "A.DAT"}, "A.DAT\nF.TV1: 0 members replaced, 1 unchanged, nothing written\n"},
        {{"-r", "F.TV1", "B.DAT"}, "B.DAT\nF.TV1: 0 members added, 1 unchanged, nothing written\n"},
        {{"--compact", "F.TV1"}, "F.TV1: 2 members kept, already compact, nothing written\n"},
        {{"--rename", "F.TV1", "A.DAT", "A.DAT"}, "A.DAT\nF.TV1: 0 members renamed, 1 unchanged, nothing written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const TempDir dir;
        test::write_file(dir / "F.TV1", folder);
        // These FILEs hold exactly the bytes of their members, which is what makes -u and -r find
        // nothing to do.
        test::write_file(dir / "A.DAT", "aaa");
        test::write_file(dir / "B.DAT", "bbbb");
        const auto before = stamp(dir / "F.TV1");
        expect_run(dir.path(), c.args, {c.said, "", 0});
        // The bytes alone would not tell: a file written anew with the same content reads the
        // same, but has another inode or a later time.
        EXPECT_TRUE(same_stamp(stamp(dir / "F.TV1"), before)) << "written anew";
        EXPECT_TRUE(test::read_file(dir / "F.TV1") == folder);
    }
}

// -r of a folder file that is not there makes it, as -c would; an empty
// file takes the members too; a link that leads nowhere is refused.
TEST(VffAdd, MakesAFolderFileThatIsNotThereYet)
{
    const TempDir dir;
    test::write_file(dir / "A.DAT", "aaa");
    // One entry and three bytes of data: 64 + 32 + 3 = 99, the count in the summary line.
    const std::string made = FolderBuilder().member(field("A.DAT"), "aaa").bytes();
    expect_run(dir.path(), {"-r", "NEW.TV1", "A.DAT"}, {"A.DAT\nNEW.TV1: 1 member added, 99 bytes written\n", "", 0});
    EXPECT_TRUE(test::read_file(dir / "NEW.TV1") == made);
    test::write_file(dir / "EMPTY.TV1", "");
    expect_run(dir.path(), {"-rq", "EMPTY.TV1", "A.DAT"}, {"", "", 0});
    // An empty file ends up with the same bytes as one that was missing, so both start from an
    // empty directory of members.
    EXPECT_TRUE(test::read_file(dir / "EMPTY.TV1") == made);
    if (!test::windows) {
        // The target is relative and never created, so the link exists while opening through it
        // finds nothing.
        std::filesystem::create_symlink("nowhere", dir / "LINK.TV1");
        expect_run(dir.path(), {"-r", "LINK.TV1", "A.DAT"},
                   {"", "vff: LINK.TV1: error: is a symbolic link that leads to nothing; nothing is changed\n", 2});
        // is_symlink looks at the link itself, so this fails if the run had put a regular file in
        // its place.
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "LINK.TV1"));
    }
    // Only -r makes one: the other edits need members to edit.
    expect_run(dir.path(), {"--compact", "MISSING.TV1"},
               {"", "vff: MISSING.TV1: error: cannot open it: No such file or directory\n", 2});
}

}  // namespace
