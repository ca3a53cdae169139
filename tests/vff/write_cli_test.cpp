// vff -c and -u as users meet them: the built vff in a scratch directory,
// its exact output, status and the folder file it leaves.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelpo_support.hpp"
#include "vff_support.hpp"

namespace {

using test::expect_run;
using test::Expected;
using test::FolderBuilder;
using test::pattern;
using test::TempDir;
using test::with_fields;
using test::with_undefined_bytes;

// Runs the writing modes of vff on real files and compares the folder file left behind byte for
// byte with one built in memory. Expected files come from FolderBuilder, or from the old bytes
// with single fields and ranges patched, so that a stray change anywhere shows. with_zeros fills a
// name to the 12 bytes of its field to make such comparisons exact; it takes names of at most 12
// bytes, as the count of zeros would wrap for longer ones. Refusals are checked from both sides:
// the message with status 2, and a directory in which nothing was written.
std::string with_zeros(std::string name) { return name.append(12 - name.size(), '\0'); }

// An update keeps what it has no need to change: the undefined bytes of header and entries, the
// old bytes behind shorter data, and the other members. New data goes over the old where it fits
// and no other entry reads those bytes; otherwise it goes to the end of the file.
TEST(VffUpdate, WhatChangesAndWhatStays)
{
    const std::string a = pattern(100), b = pattern(40);
    // Three entries end the directory at 64 + 3 * 32 = 160. A's 100 bytes lie at 160, B's 40 at
    // 260 and the second A.DAT's 3 at 300, so the file is 303 bytes long. The undefined bytes are
    // set to values other than zero, so that losing them would show.
    const std::string two = with_undefined_bytes(
        FolderBuilder().member(with_zeros("A.DAT"), a).member(with_zeros("B.DAT"), b).member(with_zeros("A.DAT"), "dup").bytes(), 3);
    const auto size = static_cast<std::uint32_t>(two.size());
    // B keeps its offset 260 and gets length 3; the 37 old bytes from 263 on stay in the file,
    // unread.
    std::string shorter = with_fields(two, 2, 260, 3);
    shorter.replace(260, 3, "new");
    std::string duplicate = two;
    // Only the bytes at 300, those of entry 3, change. The new data is as long as the old, so the
    // entry itself stays as it was.
    duplicate.replace(300, 3, "new");
    std::string shared = with_fields(two, 2, 160, 40);  // B reads A's bytes

    // The expected texts use the offsets above: 41 bytes do not fit B's 40, so they go to offset
    // 303 and the file grows to 344. In the shared case even one byte is appended, because A still
    // reads the old place. Where one of two FILEs names no member, the valid one is not stored
    // either. The name in UTF-8 finds its member by way of code page 437, and a FILE under in/ is
    // matched by its last part, ignoring ASCII case.
    const struct {
        std::string what;
        std::string folder;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
        Expected expected;
        std::string after;
    } cases[] = {
        {"an unchanged file gives the same bytes", two, {{"B.DAT", b}}, {"-u", "F.TV1", "B.DAT"},
         {"B.DAT\nF.TV1: 0 members replaced, 1 unchanged, nothing written\n", "", 0}, two},
        {"shorter: in place, the rest of the old bytes kept", two, {{"in/b.dat", "new"}}, {"-u", "F.TV1", "in/b.dat"},
         {"B.DAT\nF.TV1: 1 member replaced, " + std::to_string(size) + " bytes written\n", "", 0}, shorter},
        {"a name two entries share: the later one", two, {{"in/a.dat", "new"}}, {"-u", "F.TV1", "in/a.dat"},
         {"A.DAT\nF.TV1: 1 member replaced, " + std::to_string(size) + " bytes written\n",
          "vff: F.TV1: in/a.dat: warning: 2 members have this name: entry 3, the one kelpo's extraction leaves on disk, is replaced\n", 1},
         duplicate},
        {"longer: appended, told with -v", two, {{"B.DAT", pattern(41)}}, {"-uv", "F.TV1", "B.DAT"},
         {"B.DAT: 41 bytes at offset " + std::to_string(size) + ", appended, from B.DAT\nF.TV1: 1 member replaced, " +
              std::to_string(size + 41) + " bytes written\n", "", 0},
         with_fields(two, 2, size, 41) + pattern(41)},
        {"bytes another entry reads are never written over", shared, {{"B.DAT", "b"}}, {"-u", "-q", "F.TV1", "B.DAT"},
         {"", "", 0}, with_fields(shared, 2, size, 1) + "b"},
        {"a FILE that names no member changes nothing", two, {{"B.DAT", "b"}, {"C.DAT", "c"}}, {"-u", "F.TV1", "B.DAT", "C.DAT"},
         {"", "vff: F.TV1: C.DAT: error: names no member of the folder file (-r adds it as a new member)\n", 2}, two},
        {"the folder file as its own FILE", two, {}, {"-u", "F.TV1", "F.TV1"},
         {"", "vff: F.TV1: F.TV1: error: is the folder file itself\n", 2}, two},
        {"names through code page 437", FolderBuilder().member(with_zeros("CAF\x82.DAT"), "old").bytes(),
         {{"in/caf\xc3\xa9.dat", "new"}}, {"-u", "F.TV1", "in/caf\xc3\xa9.dat"},
         {"CAF\xc3\xa9.DAT\nF.TV1: 1 member replaced, 99 bytes written\n", "", 0},
         FolderBuilder().member(with_zeros("CAF\x82.DAT"), "new").bytes()},
        {"not a folder file", "just text", {{"B.DAT", "b"}}, {"-u", "F.TV1", "B.DAT"},
         {"", "vff: F.TV1: error: not a folder file\n", 2}, "just text"},
    };
    // The directory is new for each case, since an update changes F.TV1 and the next case needs
    // its own start.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        test::write_file(dir / "F.TV1", c.folder);
        std::filesystem::create_directory(dir / "in");
        for (const auto& [name, bytes] : c.files) test::write_file(dir / name, bytes);
        expect_run(dir.path(), c.args, c.expected);
        // Compared inside EXPECT_TRUE so that a failure prints this short message and not the
        // binary contents of both files.
        EXPECT_TRUE(test::read_file(dir / "F.TV1") == c.after) << "the folder file is not as expected";
    }
}

// With --in-place the file itself is changed, so new data is only ever appended, even where it
// would fit over the old. The bytes written are then few: 3 of data and 8 for the entry's offset
// and length make 11.
TEST(VffUpdate, InPlaceAppendsAndChangesTheEntryWhereTheFileLies)
{
    const std::string a = pattern(100), b = pattern(40);
    // The data starts at 128: A takes 128 to 227 and B 228 to 267, in a file of 268 bytes.
    // Emptied, B keeps its offset, 268 - 40 = 228, and only its length becomes 0.
    const std::string two = FolderBuilder().member(with_zeros("A.DAT"), a).member(with_zeros("B.DAT"), b).bytes();
    const auto size = static_cast<std::uint32_t>(two.size());
    const struct {
        std::string what;
        std::string file;  // B.DAT's new bytes
        std::vector<std::string> args;
        Expected expected;
        std::string after;
    } cases[] = {
        {"shorter: appended all the same, never over bytes an entry reads", "new", {"-uv", "--in-place", "F.TV1", "B.DAT"},
         {"B.DAT: 3 bytes at offset " + std::to_string(size) + ", appended, from B.DAT\nF.TV1: 1 member replaced, 11 bytes written\n", "", 0},
         with_fields(two, 2, size, 3) + "new"},
        {"empty: the entry alone", "", {"-u", "--in-place", "F.TV1", "B.DAT"},
         {"B.DAT\nF.TV1: 1 member replaced, 8 bytes written\n", "", 0}, with_fields(two, 2, size - 40, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        test::write_file(dir / "F.TV1", two);
        test::write_file(dir / "B.DAT", c.file);
        // A second name for the same file tells the two ways of writing apart: had a new file
        // taken the place of F.TV1, OTHER.TV1 would still hold the old bytes.
        std::filesystem::create_hard_link(dir / "F.TV1", dir / "OTHER.TV1");
        expect_run(dir.path(), c.args, c.expected);
        EXPECT_TRUE(test::read_file(dir / "F.TV1") == c.after) << "the folder file is not as expected";
        EXPECT_TRUE(test::read_file(dir / "OTHER.TV1") == c.after) << "another name of the file sees no change";
    }
}

// A symbolic link as the folder file is refused under --in-place, and the file that it leads to
// keeps its bytes.
TEST(VffUpdate, InPlaceWritesThroughNoLink)
{
    if (test::windows) GTEST_SKIP() << test::wine_symlinks;
    const TempDir dir;
    const std::string one = FolderBuilder().member(with_zeros("A.DAT"), "old").bytes();
    test::write_file(dir / "F.TV1", one);
    test::write_file(dir / "A.DAT", "new");
    // The target is relative to the directory of the link, so it means the F.TV1 beside it.
    std::filesystem::create_symlink("F.TV1", dir / "LINK.TV1");
    const test::Result result = test::run_vff(dir.path(), {"-u", "--in-place", "LINK.TV1", "A.DAT"});
    EXPECT_EQ(result.err, "vff: LINK.TV1: error: is a symbolic link, and --in-place writes only the file itself: name the "
                          "file it leads to; nothing is changed\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(test::read_file(dir / "F.TV1"), one);
}

// The check goes by the file and not by its name: a hard link and a symbolic link to the folder
// file are both recognised as the folder file itself.
TEST(VffUpdate, TheOutputByAnyNameIsNoInput)
{
    if (test::windows) GTEST_SKIP() << test::wine_symlinks;
    const TempDir dir;
    const std::string folder = FolderBuilder().member(with_zeros("A.DAT"), "a").bytes();
    test::write_file(dir / "F.TV1", folder);
    std::filesystem::create_hard_link(dir / "F.TV1", dir / "A.DAT");
    std::filesystem::create_directory(dir / "in");
    // The target starts from in/, where the link lies, hence the "../".
    std::filesystem::create_symlink("../F.TV1", dir / "in/A.DAT");
    expect_run(dir.path(), {"-u", "F.TV1", "A.DAT"}, {"", "vff: F.TV1: A.DAT: error: is the folder file itself\n", 2});
    expect_run(dir.path(), {"-u", "F.TV1", "in/A.DAT"}, {"", "vff: F.TV1: in/A.DAT: error: is the folder file itself\n", 2});
    // Here the output is the hard link and the input the symbolic link. The two names lead to one
    // file, so creating it from itself is refused as well.
    expect_run(dir.path(), {"-c", "A.DAT", "in/A.DAT"}, {"", "vff: A.DAT: in/A.DAT: error: is the folder file itself\n", 2});
    EXPECT_EQ(test::read_file(dir / "F.TV1"), folder);
}

// An update without --in-place writes the folder file as a whole, and the permission bits must
// come through that.
TEST(VffUpdate, TheFolderFileKeepsItsPermissions)
{
    if (test::windows) GTEST_SKIP() << "Windows files have no permission bits";
    const TempDir dir;
    test::write_file(dir / "F.TV1", FolderBuilder().member(with_zeros("A.DAT"), "a").bytes());
    // Six bytes do not fit in the old member's one, so this update must write and cannot end as
    // unchanged.
    test::write_file(dir / "A.DAT", "longer");
    // Mode 0640 differs from the 0644 that a new file commonly gets under umask 022, so bits that
    // were not carried over would show.
    std::filesystem::permissions(dir / "F.TV1", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                    std::filesystem::perms::group_read);
    expect_run(dir.path(), {"-uq", "F.TV1", "A.DAT"}, {"", "", 0});
    EXPECT_EQ(std::filesystem::status(dir / "F.TV1").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
}

// Members are stored in the order of the FILEs, each under the last part of its path. A refused
// FILE stops the whole run before a folder file exists, while a warning lets it be written and
// gives status 1.
TEST(VffCreate, LayoutNamesAndRefusals)
{
    const std::string eight_three = "the name is not in 8.3 form (at most 8 characters, a dot and at most 3 more), which DOS cannot open";
    // Sizes are header, entries and data: 64 + 3 * 32 + 2 + 70 + 0 = 232 for the first case. -U
    // raises ASCII letters only: the é of caf\xc3\xa9.dat is stored as byte 0x82 and is not turned
    // into É. ABCDEFGHIJ fits the field of 12 bytes but has more than 8 characters before a dot,
    // so it gets a warning; ABCDEFGHI.TXT, with 13 bytes, does not fit and is an error.
    const struct {
        std::string what;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
        Expected expected;
        std::string after;  // empty: no folder file
    } cases[] = {
        {"in the order given, names as the files'", {{"b.txt", "bb"}, {"sub/A.DAT", pattern(70)}, {"EMPTY", ""}},
         {"-c", "F.TV1", "b.txt", "sub/A.DAT", "EMPTY"},
         {"b.txt\nA.DAT\nEMPTY\nF.TV1: 3 members stored, 232 bytes written\n", "", 0},
         FolderBuilder().member(with_zeros("b.txt"), "bb").member(with_zeros("A.DAT"), pattern(70)).member(with_zeros("EMPTY"), "").bytes()},
        {"-U: upper case, as the game's folder files", {{"b.txt", "bb"}, {"caf\xc3\xa9.dat", "c"}}, {"-cU", "F.TV1", "b.txt", "caf\xc3\xa9.dat"},
         {"B.TXT\nCAF\xc3\xa9.DAT\nF.TV1: 2 members stored, 131 bytes written\n", "", 0},
         FolderBuilder().member(with_zeros("B.TXT"), "bb").member(with_zeros("CAF\x82.DAT"), "c").bytes()},
        {"a name past 8.3 is written with a warning", {{"ABCDEFGHIJ", "x"}}, {"--create", "F.TV1", "ABCDEFGHIJ"},
         {"ABCDEFGHIJ\nF.TV1: 1 member stored, 97 bytes written\n", "vff: F.TV1: ABCDEFGHIJ: warning: " + eight_three + "\n", 1},
         FolderBuilder().member(with_zeros("ABCDEFGHIJ"), "x").bytes()},
        {"names equal but for case", {{"x/A.DAT", "1"}, {"y/a.dat", "2"}}, {"-c", "F.TV1", "x/A.DAT", "y/a.dat"},
         {"", "vff: F.TV1: y/a.dat: error: the same name as x/A.DAT (ignoring case, as DOS does)\n", 2}, ""},
        {"a character code page 437 lacks", {{"\xe2\x82\xac.txt", "1"}}, {"-c", "F.TV1", "\xe2\x82\xac.txt"},
         {"", "vff: F.TV1: \xe2\x82\xac.txt: error: its name has a character that code page 437 lacks\n", 2}, ""},
        {"a name longer than 12 bytes", {{"ABCDEFGHI.TXT", "1"}}, {"-c", "F.TV1", "ABCDEFGHI.TXT"},
         {"", "vff: F.TV1: ABCDEFGHI.TXT: error: its name is 13 bytes long in code page 437: a member's name holds at most 12\n", 2}, ""},
        {"a directory", {{"d/A.DAT", "1"}}, {"-c", "F.TV1", "d"},
         {"", "vff: F.TV1: d: error: is a directory: name the files in it, as the shell's d/* does\n", 2}, ""},
        {"a missing FILE", {}, {"-c", "F.TV1", "A.DAT"},
         {"", std::string("vff: F.TV1: A.DAT: error: cannot open it: ") +
                  (test::windows ? "File not found" : "No such file or directory") + "\n", 2}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        for (const auto& [name, bytes] : c.files) {
            // Makes sub/, x/ and the like as the names need them; for a plain name the parent is
            // the scratch directory, which exists already, and that is no error.
            std::filesystem::create_directories((dir / name).parent_path());
            test::write_file(dir / name, bytes);
        }
        expect_run(dir.path(), c.args, c.expected);
        // An empty string stands for "not created", which no real folder file can be confused
        // with, as its header alone has 64 bytes.
        if (c.after.empty()) {
            EXPECT_FALSE(std::filesystem::exists(dir / "F.TV1"));
        } else {
            EXPECT_TRUE(test::read_file(dir / "F.TV1") == c.after) << "the folder file is not as expected";
        }
    }
}

// -n turns an existing folder file into a note with status 0, not an error, and the file keeps its
// bytes. Without -n the old members are gone: creating does not merge.
TEST(VffCreate, AnExistingFolderFileIsReplacedButNotWithN)
{
    const TempDir dir;
    const std::string old = FolderBuilder().member(with_zeros("OLD"), "old").bytes();
    test::write_file(dir / "F.TV1", old);
    test::write_file(dir / "NEW", "new");
    expect_run(dir.path(), {"-cn", "F.TV1", "NEW"}, {"", "vff: F.TV1: note: exists, and -n leaves it as it is\n", 0});
    EXPECT_EQ(test::read_file(dir / "F.TV1"), old);
    expect_run(dir.path(), {"-cq", "F.TV1", "NEW"}, {"", "", 0});
    EXPECT_EQ(test::read_file(dir / "F.TV1"), FolderBuilder().member(with_zeros("NEW"), "new").bytes());
    // Exactly the two names, so the replacing leaves no working file behind.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"F.TV1", "NEW"}));
}

// Offsets and lengths are signed 32-bit numbers, and both limits are met one byte past what fits.
TEST(VffCreate, TheLimitsOfTheFormat)
{
    const TempDir dir;
    // Lengths without bytes: the files are holes, and nothing is read.
    const auto sized = [&](const std::string& name, std::uintmax_t length) {
        // resize_file needs a file that exists, so an empty one is made first and then stretched.
        test::write_file(dir / name, "");
        std::filesystem::resize_file(dir / name, length);
        return name;
    };
    // 2^31 = 2147483648, one more than the longest member. The shift is done in uintmax_t because
    // it would not fit a 32-bit int.
    const std::uintmax_t two_gib = std::uintmax_t{1} << 31;
    sized("HUGE", two_gib);
    sized("HALF1", two_gib / 2);
    // Makes the first two members end exactly at the limit: the data starts at 64 + 3 * 32 = 160,
    // and 160 + 1073741824 + 1073741663 = 2147483647. HALF2's last byte is then at 2147483646, the
    // last offset allowed.
    sized("HALF2", two_gib / 2 - 64 - 3 * 32 - 1);
    // The one byte too many: it would lie at offset 2147483647, so the message names this FILE and
    // not the two large ones.
    sized("ONE", 1);
    expect_run(dir.path(), {"-c", "F.TV1", "HUGE"},
                  {"", "vff: F.TV1: HUGE: error: 2147483648 bytes long: a member holds at most 2147483647 bytes (its length is a signed 32-bit number)\n", 2});
    expect_run(dir.path(), {"-c", "F.TV1", "HALF1", "HALF2", "ONE"},
                  {"", "vff: F.TV1: ONE: error: its data would end at offset 2147483647: no member byte can lie past offset 2147483646 (offsets are signed 32-bit numbers)\n", 2});
    EXPECT_FALSE(std::filesystem::exists(dir / "F.TV1"));
}

// 32768 is one more than a signed 16-bit count holds.
TEST(VffCreate, MoreMembersThanACountHolds)
{
    if (test::windows) GTEST_SKIP() << "a Windows command line holds at most 32767 characters, too few for 32768 FILEs";
    const TempDir dir;
    test::write_file(dir / "ONE", "1");
    std::vector<std::string> args = {"-c", "F.TV1"};
    // The same FILE each time is enough: the only message expected is the one on the count, not
    // one on equal names.
    for (int i = 0; i < 32768; ++i) args.push_back("ONE");
    expect_run(dir.path(), args,
                  {"", "vff: F.TV1: error: 32768 FILEs given: a folder file holds at most 32767 members (its count is a signed 16-bit number)\n", 2});
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"ONE"}));
}

// Follows one set of files through creating, extracting with both kelpo and vff, creating again,
// updating and listing. It ties the modes together: what one writes, the others must read.
TEST(VffRoundTrip, CreateExtractChangeUpdateList)
{
    const TempDir dir;
    std::filesystem::create_directory(dir / "tree");
    // The set covers an empty member, a text with CR LF, which must not be converted, and one of
    // 300000 bytes. The order matters, as it fixes the layout of the folder file.
    const std::vector<std::pair<std::string, std::string>> members = {
        {"MAP.DAT", pattern(5000)}, {"README.TXT", "text\r\n"}, {"EMPTY.BIN", ""}, {"BIG.RAW", pattern(300'000)}};
    std::vector<std::string> args = {"-cq", "F.TV1"};
    for (const auto& [name, bytes] : members) {
        test::write_file(dir / "tree" / name, bytes);
        args.push_back("tree/" + name);
    }
    expect_run(dir.path(), args, {"", "", 0});
    // Kept for two uses: the second folder file must equal it, and its size is where the update
    // will append.
    const std::string created = test::read_file(dir / "F.TV1");

    // kelpo and vff -d give back the files, and vff -c of those the folder file.
    TempDir kelpo_dir;
    std::filesystem::copy_file(dir / "F.TV1", kelpo_dir / "F.TV1");
    // kelpo runs in a directory of its own, so its files cannot be mistaken for those that vff
    // extracts.
    EXPECT_EQ(test::run_kelpo(kelpo_dir.path(), {"F.TV1"}).status, 0);
    expect_run(dir.path(), {"-q", "-d", "out", "F.TV1"}, {"", "", 0});
    std::vector<std::string> again = {"-cq", "AGAIN.TV1"};
    for (const auto& [name, bytes] : members) {
        EXPECT_TRUE(test::read_file(kelpo_dir / name) == bytes) << name;
        EXPECT_TRUE(test::read_file(dir / "out" / name) == bytes) << name;
        // Collected in the order of `members`, since the same files in another order would give
        // another layout and the comparison below would fail.
        again.push_back("out/" + name);
    }
    expect_run(dir.path(), again, {"", "", 0});
    EXPECT_TRUE(test::read_file(dir / "AGAIN.TV1") == created);

    // The modder's round trip: change one, put it back, list.
    test::write_file(dir / "out/README.TXT", "longer text\r\n");
    // The new text has 13 bytes against the old 6, so it is appended and the file grows by exactly
    // 13.
    expect_run(dir.path(), {"-u", "F.TV1", "out/README.TXT"},
                  {"README.TXT\nF.TV1: 1 member replaced, " + std::to_string(created.size() + 13) + " bytes written\n", "", 0});
    const auto listed = test::run_vff(dir.path(), {"-l", "F.TV1"});
    EXPECT_EQ(listed.status, 0);
    // The row must show the old size of the file as the offset, which proves the append, and 13 as
    // the length. The spaces are the padding of the length column.
    EXPECT_NE(listed.out.find(std::to_string(created.size()) + "          13  README.TXT"), std::string::npos) << listed.out;
    expect_run(dir.path(), {"-q", "-d", "out2", "F.TV1"}, {"", "", 0});
    EXPECT_EQ(test::read_file(dir / "out2/README.TXT"), "longer text\r\n");
    // A member that was not named in the update still extracts whole from the changed file.
    EXPECT_TRUE(test::read_file(dir / "out2/BIG.RAW") == pattern(300'000));
}

// Options that do not go together, or arguments that are missing, end with status 2, one message
// and the hint, and nothing on standard output.
TEST(VffWrite, UsageErrors)
{
    const TempDir dir;
    const std::string hint = "\nTry 'vff --help' for more information.\n";
    // The files named here are never made. The message must be about the usage all the same and
    // not about a file that cannot be opened, so the command line is judged first.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-c", "F.TV1"}, "vff: no FILE given to put into the folder file"},
        {{"-u", "F.TV1"}, "vff: no FILE given to put into the folder file"},
        {{"-c", "-u", "F.TV1", "A"}, "vff: --create and --update exclude each other"},
        {{"-u", "-U", "F.TV1", "A"}, "vff: --uppercase only applies to --create and --add"},
        {{"-c", "--in-place", "F.TV1", "A"}, "vff: --in-place only applies to --update and --rename"},
        {{"-r", "--in-place", "F.TV1", "A"}, "vff: --in-place only applies to --update and --rename"},
        {{"-c", "-j", "2", "F.TV1", "A"}, "vff: --jobs does not apply to the writing modes"},
        {{"-u", "-n", "F.TV1", "A"}, "vff: --no-overwrite only applies to extraction and --create"},
        {{"-c", "-d", "x", "F.TV1", "A"}, "vff: --directory only applies to extraction"},
        {{"-c", "-F", "*", "F.TV1", "A"}, "vff: --filter does not apply to the writing modes"},
        {{"-r", "F.TV1"}, "vff: no FILE given to put into the folder file"},
        {{"-r", "--delete", "F.TV1", "A"}, "vff: --add and --delete exclude each other"},
        {{"--delete", "F.TV1"}, "vff: --delete needs a PAT naming the members to remove"},
        {{"--rename", "F.TV1", "A"}, "vff: --rename takes FOLDER OLD NEW"},
        {{"--compact", "F.TV1", "A"}, "vff: --compact takes one FOLDER"},
        {{"--compact", "-F", "*", "F.TV1"}, "vff: --filter does not apply to the writing modes"},
        {{"--delete", "-U", "F.TV1", "A"}, "vff: --uppercase only applies to --create and --add"},
        {{"-l", "-T", "x", "F.TV1"}, "vff: --files-from only applies to --create, --update and --add"},
        {{"-l", "--null", "F.TV1"}, "vff: --null needs --files-from or --names"},
        {{"-t", "--names", "F.TV1"}, "vff: --names needs --list"},
        {{"-l", "--names", "--json", "F.TV1"}, "vff: --names and --json exclude each other"},
        {{"-u", "--exclude", "*", "F.TV1", "A"}, "vff: --exclude does not apply to --update, --rename and --compact"},
    };
    for (const auto& c : cases) {
        // Takes the first two arguments as the label, so a case needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        expect_run(dir.path(), c.args, {"", c.err + hint, 2});
    }
    // One directory serves all the cases and must still be empty after them: not even the -c cases
    // may leave an F.TV1.
    EXPECT_TRUE(dir.names().empty());
}

}  // namespace
