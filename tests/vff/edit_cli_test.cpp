// vff -r, --delete, --rename and --compact as users meet them: the built vff
// on ordinary and odd folder files, the exact bytes it leaves against the
// bytes this file works out by hand, and every member it did not edit
// extracting to the same bytes as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "kelpo_support.hpp"
#include "vff_support.hpp"

namespace {

using test::expect_run;
using test::Expected;
using test::field;
using test::FolderBuilder;
using test::pattern;
using test::put32;
using test::TempDir;
using test::with_fields;
using test::with_undefined_bytes;

// The contents of the three members used throughout. Their lengths of 100, 40 and 7 fix the
// offsets 160, 260 and 300 that the tables below count with; changing one length means working out
// those numbers again.
const std::string a = pattern(100), b = std::string(40, 'b'), c = "ccccccc";

// A 160, B 260, C 300: three members, every undefined byte set, 307 bytes.
std::string ordinary()
{
    // With the undefined bytes set, an edit that cleared them or built an old entry afresh shows
    // up in the byte comparison.
    return with_undefined_bytes(FolderBuilder().member(field("A.DAT"), a).member(field("B.DAT"), b).member(field("C.DAT"), c).bytes(), 3);
}

// Returns a copy with the member count, a little-endian 16-bit number at 34, replaced. It touches
// neither the entries nor the data: 32766 is stored as the bytes fe 7f.
std::string with_count(std::string folder, std::uint16_t count)
{
    folder[34] = static_cast<char>(count & 0xff);
    folder[35] = static_cast<char>(count >> 8);
    return folder;
}

// Builds the 32-byte directory entry an added member gets: the 12-byte name field, the offset at
// 16, the length at 20 and zeros everywhere else. New entries therefore have zeros where the
// entries of ordinary() have their undefined bytes set.
std::string entry(const std::string& name, std::uint32_t offset, std::uint32_t length)
{
    std::string bytes = field(name) + std::string(20, '\0');
    put32(bytes, 16, offset);
    put32(bytes, 20, length);
    return bytes;
}

// Entry `number`'s offset moved by `by`.
std::string moved(std::string folder, int number, std::int32_t by)
{
    // Numbers count from 1, as in the program's messages: entry 1 starts at 64 and its offset
    // field lies at 80.
    const std::size_t at = 32 + 32 * static_cast<std::size_t>(number) + 16;
    std::uint32_t offset = 0;
    // Through unsigned char, since a plain char of 0x80 or more could be negative and would set
    // all the higher bits of the offset.
    for (std::size_t i = 0; i < 4; ++i) offset |= static_cast<std::uint32_t>(static_cast<unsigned char>(folder[at + i])) << (8 * i);
    // A negative move becomes a large unsigned number, and the sum wraps round to the right
    // offset: 300 moved by -72 gives 228.
    put32(folder, at, offset + static_cast<std::uint32_t>(by));
    return folder;
}

// Positions count in the string as it is passed in. Where two ranges go, cutting the later one
// first keeps the earlier position valid; cutting the earlier one first shifts the later one down.
std::string without(std::string bytes, std::size_t at, std::size_t count) { return bytes.erase(at, count); }

// Each member's extracted file, by name.
std::map<std::string, std::string> extracted(const TempDir& dir, const std::string& folder_bytes, const std::string& into)
{
    // Works under a name of its own, so the F.TV1 being tested is never touched.
    test::write_file(dir / "X.TV1", folder_bytes);
    // The exit status is not looked at: for a folder file cut short, whatever files did come out
    // are what gets compared.
    test::run_vff(dir.path(), {"-q", "-d", into, "X.TV1"});
    std::map<std::string, std::string> files;
    // A run that extracted nothing may not have made the directory, and iterating over a missing
    // one would throw.
    if (!std::filesystem::exists(dir / into)) return files;
    for (const auto& file : std::filesystem::directory_iterator(dir / into)) {
        files[file.path().filename().string()] = test::read_file(file.path());
    }
    // Both go again, so that the next call in the same directory does not pick up files from this
    // one.
    std::filesystem::remove_all(dir / into);
    std::filesystem::remove(dir / "X.TV1");
    return files;
}

// One row of a table: the folder file and FILEs to start with, the command line, what the run
// says, and the folder file's exact bytes afterwards. Rows where nothing is to change give the
// starting bytes again as after.
struct Case {
    std::string what;
    std::string folder;
    // Paths are relative to the case's directory and may have folders in them, such as in/D.DAT.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    Expected expected;
    std::string after;                // the folder file's bytes when the run ends
    // A member missing here has to extract as before, so a deleted one and a renamed one's old
    // name must be listed. The default lets rows that edit no member leave it out.
    std::set<std::string> edited{};  // members whose extracted bytes may change
    bool extract = true;             // compare the untouched members' extracted bytes
};

// Runs each row in a directory of its own and checks it twice: the folder file byte for byte
// against the row, then, where it changed, the members not in edited by extracting the old and the
// new file. The second check does not rest on the offsets worked out by hand.
void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        test::write_file(dir / "F.TV1", c.folder);
        for (const auto& [name, bytes] : c.files) {
            std::filesystem::create_directories((dir / name).parent_path());
            test::write_file(dir / name, bytes);
        }
        expect_run(dir.path(), c.args, c.expected);
        const std::string now = test::read_file(dir / "F.TV1");
        // Compared as a truth value, so that a failure does not print two folder files of up to a
        // megabyte.
        EXPECT_TRUE(now == c.after) << "the folder file's bytes differ from the expected ones";
        // A refused run or an unchanged file has been checked in full by the comparison above;
        // extracting would only compare a file with itself.
        if (c.expected.status == 2 || now == c.folder || !c.extract) continue;
        const auto before_files = extracted(dir, c.folder, "old");
        const auto after_files = extracted(dir, now, "new");
        // Goes through the old members only. An added member has no earlier bytes to compare with,
        // and its data is part of after.
        for (const auto& [name, bytes] : before_files) {
            if (c.edited.contains(name)) continue;
            const auto found = after_files.find(name);
            EXPECT_TRUE(found != after_files.end() && found->second == bytes) << name << " extracts otherwise";
        }
    }
}

// The summary line; a compaction's says what it reclaimed.
std::string written(std::size_t bytes, const std::string& what, std::optional<std::size_t> reclaimed = std::nullopt)
{
    // The count is the whole folder file's size when it is written anew, but just the bytes
    // touched with --in-place.
    return "F.TV1: " + what + ", " + std::to_string(bytes) + " bytes written" +
           (reclaimed ? ", " + std::to_string(*reclaimed) + " bytes reclaimed" : "") + "\n";
}

TEST(VffAdd, Table)
{
    const std::string one = ordinary();
    // 40 bytes no member reads after the directory.
    std::string roomy = one;
    // The members' data now begins at 200. A new entry takes 32 of the 40 spare bytes, so no data
    // has to move and the new data goes to the old end, 347.
    roomy.insert(160, std::string(40, 'x'));
    for (int n = 1; n <= 3; ++n) roomy = moved(roomy, n, 40);
    // The last member's last 4 bytes past the end of the file.
    const std::string cut = one.substr(0, one.size() - 4);
    // 32767 empty members, so the file is nothing but header and directory, already at the largest
    // count.
    std::string full;
    {
        FolderBuilder many;
        for (int i = 0; i < 32767; ++i) many.member(field("M" + std::to_string(i)), "");
        full = many.bytes();
    }
    // The ordinary file with count and offsets as they are after one member is added, but without
    // its entry, so it is still 307 bytes long. The rows put the entry in at 160 themselves; until
    // then the offsets point 32 bytes too far.
    const std::string grown = moved(moved(moved(with_count(one, 4), 1, 32), 2, 32), 3, 32);
    // New data goes to the old end moved up by one entry, 307 + 32 = 339; four bytes of it make
    // 343. In the file cut short, C.DAT still claims bytes up to that same 339, so its four
    // missing bytes are filled with zeros and D.DAT cannot become part of C.DAT. A replacement of
    // 3 bytes fits into B.DAT's 40, and the other 37 stay behind unread.
    run_cases({
        {"a new FILE: the directory grows over the data, which moves up, offsets and undefined bytes kept", one,
         {{"in/D.DAT", "dddd"}}, {"-r", "F.TV1", "in/D.DAT"}, {"D.DAT\n" + written(343, "1 member added"), "", 0},
         grown.substr(0, 160) + entry("D.DAT", 339, 4) + grown.substr(160) + "dddd", {"D.DAT"}},
        {"a FILE holding its member's bytes leaves them, moved with the others", one, {{"A.DAT", a}, {"D.DAT", "dddd"}},
         {"-r", "F.TV1", "A.DAT", "D.DAT"}, {"A.DAT\nD.DAT\n" + written(343, "1 member added, 1 unchanged"), "", 0},
         grown.substr(0, 160) + entry("D.DAT", 339, 4) + grown.substr(160) + "dddd", {"D.DAT"}},
        {"bytes no member reads after the directory take the new entry", roomy, {{"D.DAT", "dd"}}, {"-r", "F.TV1", "D.DAT"},
         {"D.DAT\n" + written(349, "1 member added"), "", 0},
         with_count(roomy, 4).replace(160, 32, entry("D.DAT", 347, 2)) + "dd", {"D.DAT"}},
        {"a FILE of a member's name replaces it, in place as -u does", one, {{"b.dat", "new"}}, {"-rv", "F.TV1", "b.dat"},
         {"B.DAT: 3 bytes at offset 260, in its old place, from b.dat\n" + written(307, "1 member replaced"), "", 0},
         with_fields(one, 2, 260, 3).replace(260, 3, "new"), {"B.DAT"}},
        {"-U stores the name upper-cased; an empty FILE", one, {{"e.dat", ""}}, {"-rU", "F.TV1", "e.dat"},
         {"E.DAT\n" + written(339, "1 member added"), "", 0},
         grown.substr(0, 160) + entry("E.DAT", 339, 0) + grown.substr(160), {"E.DAT"}},
        {"data past the end: appended after it, the zeros between written", cut, {{"D.DAT", "dddd"}}, {"-r", "F.TV1", "D.DAT"},
         {"D.DAT\n" + written(343, "1 member added"), "", 0},
         grown.substr(0, 160) + entry("D.DAT", 339, 4) + grown.substr(160, 143) + std::string(4, '\0') + "dddd", {"D.DAT"}},
        {"--exclude leaves FILEs out by their base name", one, {{"D.DAT", "d"}, {"in/E.BAK", "e"}},
         {"-r", "F.TV1", "D.DAT", "in/E.BAK", "--exclude", "*.bak"}, {"D.DAT\n" + written(340, "1 member added"), "", 0},
         grown.substr(0, 160) + entry("D.DAT", 339, 1) + grown.substr(160) + "d", {"D.DAT"}},
        {"a directory of 32,767 members has no room: nothing changes", full, {{"D.DAT", "d"}}, {"-r", "F.TV1", "D.DAT"},
         {"", "vff: F.TV1: error: holds 32767 members, and 1 more would pass 32767, the most a folder file holds (its count is a signed 16-bit number)\n", 2},
         full},
        {"the folder file itself as a FILE: nothing changes", one, {}, {"-r", "F.TV1", "./F.TV1"},
         {"", "vff: F.TV1: ./F.TV1: error: is the folder file itself\n", 2}, one},
        {"two FILEs of one name: nothing changes", one, {{"D.DAT", "1"}, {"in/d.dat", "2"}}, {"-r", "F.TV1", "D.DAT", "in/d.dat"},
         {"", "vff: F.TV1: in/d.dat: error: the same name as D.DAT (ignoring case, as DOS does)\n", 2}, one},
        {"a member over the directory, whose bytes would change: nothing changes", with_fields(one, 2, 40, 60), {{"D.DAT", "1"}},
         {"-r", "F.TV1", "D.DAT"},
         {"", "vff: F.TV1: error: member 2 (B.DAT) reads bytes of the header or the directory, which this edit changes; nothing is changed\n", 2},
         with_fields(one, 2, 40, 60)},
    });
}

TEST(VffDelete, Table)
{
    const std::string one = ordinary();
    // B reads A's last 40 bytes; B's own 40 are read by nobody.
    const std::string shared = with_fields(one, 2, 220, 40);
    // The count still says three entries, which would end at 160, but the file stops after the
    // second.
    const std::string cut_directory = one.substr(0, 128);
    // Deleting B.DAT moves A.DAT by its entry alone, 32, but C.DAT by the entry and the 40 bytes
    // of data, 72, leaving 307 - 72 = 235 bytes. In the row with patterns the two entries are cut
    // first, so the data of B and C is then found at 260 - 64 = 196.
    run_cases({
        {"its entry and its bytes go, later offsets follow, undefined bytes stay", one, {}, {"--delete", "F.TV1", "B.DAT"},
         {"B.DAT\n" + written(235, "1 member deleted"), "", 0},
         without(without(moved(moved(with_count(one, 2), 1, -32), 3, -72), 260, 40), 96, 32), {"B.DAT"}},
        {"patterns, case ignored, and --exclude", one, {}, {"--delete", "F.TV1", "*", "--exclude", "a*"},
         {"B.DAT\nC.DAT\n" + written(196, "2 members deleted"), "", 0},
         without(without(moved(with_count(one, 1), 1, -64), 96, 64), 196, 47), {"B.DAT", "C.DAT"}},
        {"bytes another member reads stay, and so do bytes nobody read", shared, {}, {"--delete", "F.TV1", "a.dat"},
         {"A.DAT\n" + written(215, "1 member deleted"), "", 0},
         without(without(moved(moved(with_count(shared, 2), 2, -92), 3, -92), 160, 60), 64, 32), {"A.DAT"}},
        {"a directory cut short: what lies past the end is no entry, nothing changes", cut_directory, {},
         {"--delete", "-q", "F.TV1", "A.DAT"},
         {"", "vff: F.TV1: error: the directory of 3 entries runs past the end of the file (it ends at 160, the file at 128); nothing is changed\n", 2},
         cut_directory},
        {"a pattern that matches nothing: nothing changes", one, {}, {"--delete", "F.TV1", "B.DAT", "Z*"},
         {"", "vff: F.TV1: error: no member matches \"Z*\"; nothing is changed\n", 2}, one},
    });
}

TEST(VffRename, Table)
{
    const std::string one = ordinary();
    std::string renamed = one;
    // Entry 2 starts at 96, and its first 12 bytes are the name field; offset, length and
    // undefined bytes stay.
    renamed.replace(96, 12, field("E.DAT"));
    // Both rows that succeed end with the same bytes and differ only in the count: 307 for a file
    // written anew, 12 for the name field written where it lies.
    run_cases({
        {"only the name field changes", one, {}, {"--rename", "F.TV1", "b.dat", "E.DAT"},
         {"E.DAT\n" + written(307, "1 member renamed"), "", 0}, renamed, {"B.DAT", "E.DAT"}},
        {"--in-place: the same bytes, written where they lie", one, {}, {"--rename", "--in-place", "F.TV1", "b.dat", "E.DAT"},
         {"E.DAT\n" + written(12, "1 member renamed"), "", 0}, renamed, {"B.DAT", "E.DAT"}},
        {"another member's name, case ignored: nothing changes", one, {}, {"--rename", "F.TV1", "B.DAT", "a.dat"},
         {"", "vff: F.TV1: a.dat: error: is the name of member 1 (A.DAT) (ignoring case, as DOS does)\n", 2}, one},
        {"a name no member has: nothing changes", one, {}, {"--rename", "F.TV1", "Z.DAT", "Y.DAT"},
         {"", "vff: F.TV1: Z.DAT: error: names no member of the folder file\n", 2}, one},
        {"a name kelpo would refuse: nothing changes", one, {}, {"--rename", "F.TV1", "B.DAT", "CON"},
         {"", "vff: F.TV1: CON: error: kelpo would refuse it: the name is a Windows device (CON PRN AUX NUL CONIN$ CONOUT$ COM0-9 LPT0-9, superscript digits too)\n", 2}, one},
    });
}

TEST(VffCompact, Table)
{
    const std::string one = ordinary();
    // B replaced by a longer one, appended by -u: its old 40 bytes are dead.
    const std::string appended = with_fields(one, 2, 307, 41) + std::string(41, 'B');
    // B inside A, C partly over A's end: one run of shared bytes.
    const std::string overlapping = with_fields(with_fields(one, 2, 200, 40), 3, 250, 20);
    // C.DAT should end at 307, but the file ends at 303.
    const std::string past_end = one.substr(0, one.size() - 4);
    // In the last row 0xffffff00 is -256 when read as a signed offset. Both bad members are
    // reported in one run, so the check does not stop at the first.
    run_cases({
        {"the dead bytes go, members in directory order, undefined bytes kept", appended, {}, {"--compact", "F.TV1"},
         {written(308, "3 members kept", 40), "", 0},
         with_fields(with_fields(appended, 2, 260, 41), 3, 301, 7).replace(260, 48, std::string(41, 'B') + c).substr(0, 308)},
        {"members that share bytes still share them, copied once", overlapping, {}, {"--compact", "-v", "F.TV1"},
         {"A.DAT: 100 bytes at offset 160\nB.DAT: 40 bytes at offset 200\nC.DAT: 20 bytes at offset 250\n" +
              written(270, "3 members kept", 37), "", 0},
         overlapping.substr(0, 270)},
        {"a compact file stays as it is", one, {}, {"--compact", "F.TV1"}, {"F.TV1: 3 members kept, already compact, nothing written\n", "", 0}, one},
        {"a member past the end: refused, named, nothing changes", past_end, {}, {"--compact", "F.TV1"},
         {"", "vff: F.TV1: error: member 3 (C.DAT) runs past the end of the folder file; nothing is changed\n", 2}, past_end},
        {"a member over the header, one with a negative offset: refused", with_fields(with_fields(one, 1, 10, 5), 2, 0xffffff00, 1),
         {}, {"--compact", "F.TV1"},
         {"", "vff: F.TV1: error: member 1 (A.DAT) reads bytes of the header or the directory; nothing is changed\n"
              "vff: F.TV1: error: member 2 (B.DAT) has a negative offset; nothing is changed\n", 2},
         with_fields(with_fields(one, 1, 10, 5), 2, 0xffffff00, 1)},
    });
}

TEST(VffEdit, ThirtyTwoThousandMembers)
{
    FolderBuilder many;
    // One byte each, so that deleting a member has to move the data as well as the directory.
    for (int i = 0; i < 32767; ++i) many.member(field("M" + std::to_string(i)), std::string(1, static_cast<char>(i)));
    const std::string full = many.bytes();
    const std::size_t data = 64 + 32 * 32767;
    std::string deleted = with_count(full, 32766);
    // Each later member loses one entry and one data byte in front of it, 32 + 1 = 33.
    for (int n = 2; n <= 32767; ++n) deleted = moved(deleted, n, -33);
    // The data byte goes first; cutting the entry at 64 before it would shift data by 32.
    deleted = without(without(deleted, data, 1), 64, 32);
    std::string renamed = full;
    // The last entry is number 32767, with 32766 entries in front of it; its member is M32766
    // because the names count from 0.
    renamed.replace(64 + 32 * 32766, 12, field("LAST"));
    run_cases({
        // Extracting 32,767 files twice adds nothing to the exact bytes.
        {"--delete of the first", full, {}, {"--delete", "-q", "F.TV1", "M0"}, {"", "", 0}, deleted, {}, false},
        {"--rename of the last", full, {}, {"--rename", "-q", "F.TV1", "M32766", "LAST"}, {"", "", 0}, renamed, {}, false},
        {"--compact", full, {}, {"--compact", "F.TV1"}, {"F.TV1: 32767 members kept, already compact, nothing written\n", "", 0}, full},
    });
}

}  // namespace

namespace {

// The files a directory holds, by name.
std::map<std::string, std::string> files_in(const std::filesystem::path& directory)
{
    std::map<std::string, std::string> files;
    for (const auto& file : std::filesystem::directory_iterator(directory)) {
        // Leaves out the folder file, which lies in the same directory as the files kelpo extracts
        // from it.
        if (file.path().extension() != ".TV1") files[file.path().filename().string()] = test::read_file(file.path());
    }
    return files;
}

TEST(VffEdit, RoundTripThroughKelpo)
{
    const TempDir dir;
    test::write_file(dir / "F.TV1", FolderBuilder()
                                        .member(field("MAP.DAT"), pattern(5000))
                                        .member(field("OLD.TXT"), "stale\r\n")
                                        .member(field("README.TXT"), "text\r\n")
                                        .member(field("BIG.RAW"), pattern(300'000))
                                        .bytes());
    expect_run(dir.path(), {"-q", "-d", "out", "F.TV1"}, {"", "", 0});
    test::write_file(dir / "out/NEW.MAP", pattern(777));
    // 15 bytes do not fit into the old 6, so the new text goes to the end and the old bytes become
    // the dead ones that --compact reclaims below.
    test::write_file(dir / "out/README.TXT", "a longer text\r\n");
    expect_run(dir.path(), {"-rq", "F.TV1", "out/NEW.MAP", "out/README.TXT"}, {"", "", 0});
    expect_run(dir.path(), {"--delete", "-q", "F.TV1", "old.*"}, {"", "", 0});
    expect_run(dir.path(), {"--rename", "-q", "F.TV1", "MAP.DAT", "LEVEL1.DAT"}, {"", "", 0});
    // 64 bytes, four entries of 32 and data of 5000, 15, 300000 and 777 bytes make 305984. Only
    // the 6 old bytes of README.TXT are reclaimed, since --delete already took those of OLD.TXT
    // with it.
    expect_run(dir.path(), {"--compact", "F.TV1"}, {"F.TV1: 4 members kept, 305984 bytes written, 6 bytes reclaimed\n", "", 0});
    // A replaced or renamed member keeps its place in the directory, and the added one comes last.
    expect_run(dir.path(), {"-l", "--names", "F.TV1"}, {"LEVEL1.DAT\nREADME.TXT\nBIG.RAW\nNEW.MAP\n", "", 0});

    // A directory of its own, so that the files found there can only have come from kelpo.
    TempDir kelpo_dir;
    std::filesystem::copy_file(dir / "F.TV1", kelpo_dir / "F.TV1");
    EXPECT_EQ(test::run_kelpo(kelpo_dir.path(), {"F.TV1"}).status, 0);
    const std::map<std::string, std::string> expected = {
        {"LEVEL1.DAT", pattern(5000)}, {"README.TXT", "a longer text\r\n"}, {"BIG.RAW", pattern(300'000)}, {"NEW.MAP", pattern(777)}};
    // Comparing the whole maps also fails on a file too many, such as the deleted OLD.TXT.
    EXPECT_TRUE(files_in(kelpo_dir.path()) == expected);
}

TEST(VffEdit, ListsOfFilesAndNames)
{
    const TempDir dir;
    const std::string one = ordinary();
    test::write_file(dir / "F.TV1", one);
    // --names in directory order rebuilds the folder file from its files.
    expect_run(dir.path(), {"-q", "-d", "tree", "F.TV1"}, {"", "", 0});
    const auto names = test::run_vff(dir.path(), {"-l", "--names", "F.TV1"});
    EXPECT_EQ(names.out, "A.DAT\nB.DAT\nC.DAT\n");
    std::string list;
    // The names come without a directory, so each gets the prefix of the place it was extracted
    // to.
    for (const std::string name : {"A.DAT", "B.DAT", "C.DAT"}) list += "tree/" + name + "\n";
    test::write_file(dir / "LIST", list);
    expect_run(dir.path(), {"-cq", "NEW.TV1", "-T", "LIST"}, {"", "", 0});
    // Equal to the plain builder's bytes, not to ordinary(): extracted files do not carry the
    // undefined bytes along.
    EXPECT_TRUE(test::read_file(dir / "NEW.TV1") == FolderBuilder().member(field("A.DAT"), a).member(field("B.DAT"), b).member(field("C.DAT"), c).bytes());

    // Strings with NULs in them are given their length, 12 and 22, as they would otherwise end at
    // the first NUL. FILEs on the command line come before those of the list, even when -T stands
    // first, which is why ZERO.TV1 begins with A.DAT. The CR LF list shows that line ends and
    // empty lines are dropped: one member of 7 bytes gives 64 + 32 + 7 = 103.
    const struct {
        std::vector<std::string> args;
        std::string list;
        Expected expected;
    } cases[] = {
        {{"-l", "--names", "--null", "-F", "?.DAT", "--exclude", "b*", "F.TV1"}, "", {std::string("A.DAT\0C.DAT\0", 12), "", 0}},
        {{"-cq", "ZERO.TV1", "--null", "-T", "LIST0", "tree/A.DAT"}, std::string("tree/C.DAT\0tree/B.DAT\0", 22), {"", "", 0}},
        {{"-c", "CR.TV1", "-T", "LIST0", "--exclude", "b.*"}, "tree/C.DAT\r\n\r\ntree/B.DAT\r\n", {"C.DAT\nCR.TV1: 1 member stored, 103 bytes written\n", "", 0}},
        {{"-c", "MISSING.TV1", "-T", "NONE"}, "", {"", "vff: NONE: error: cannot read the list of FILEs: " + test::no_such_file + "\n", 2}},
        {{"-l", "--exclude", "*", "F.TV1"}, "", {"F.TV1: 0 members, 0 bytes in a file of 307 bytes\n", "", 0}},
        {{"-p", "--exclude", "[ab]*", "F.TV1"}, "", {c, "", 0}},
        {{"-t", "-q", "--exclude", "a.dat", "-F", "a*", "F.TV1"}, "", {"", "", 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args[0] + " " + k.args[1] + " " + k.args[2]);
        // Written for each row, so that no row reads the list of the one before; rows that do not
        // use -T get an empty file.
        test::write_file(dir / "LIST0", k.list);
        expect_run(dir.path(), k.args, k.expected);
    }
    // Checked after the loop, since all the rows share one directory and each folder file they
    // make has its own name.
    EXPECT_TRUE(test::read_file(dir / "ZERO.TV1") ==
                FolderBuilder().member(field("A.DAT"), a).member(field("C.DAT"), c).member(field("B.DAT"), b).bytes());
    // The list could not be read, so the run has to end before it makes the folder file.
    EXPECT_FALSE(std::filesystem::exists(dir / "MISSING.TV1"));
}

}  // namespace

namespace {

// The manual's pipeline, word for word: -T - reads standard input.
TEST(VffEdit, RebuiltThroughAPipe)
{
    if (test::windows) GTEST_SKIP() << "the pipeline runs the native vff through sh";
    const TempDir dir;
    test::write_file(dir / "old.tv1", ordinary());
    expect_run(dir.path(), {"-q", "-d", "dir", "old.tv1"}, {"", "", 0});
    const std::string vff = VFF_BINARY;
    // The pipeline as a whole follows the cd, so both vff runs and the relative names work in the
    // temporary directory. The quotes keep a path with spaces in one piece.
    const std::string command = "cd '" + dir.path().string() + "' && '" + vff + "' -l --names old.tv1 | sed 's|^|dir/|' | '" +
                                vff + "' -cq new.tv1 -T -";
    // The shell reports the status of the pipeline's last command only; a failure of the first vff
    // would show in the comparison below. The assertion ends the test before a missing new.tv1 is
    // read.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(test::read_file(dir / "new.tv1") ==
                FolderBuilder().member(field("A.DAT"), a).member(field("B.DAT"), b).member(field("C.DAT"), c).bytes());
}

}  // namespace
