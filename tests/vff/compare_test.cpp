// --compare: what changed from one folder file to another, as extraction
// gives the members, and --bytes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vff_support.hpp"

namespace {

using namespace test;
using nlohmann::json;

// Three entries end at 160. README.TXT's data lies there, MAP01.DAT's at 167 and TILES.PAL's at
// 170, which makes the 175 bytes that the --bytes cases quote.
const std::string original =
    FolderBuilder().member("README.TXT", "read me").member("MAP01.DAT", "map").member("TILES.PAL", "tiles").bytes();

// The mod: README.TXT renamed, MAP01.DAT changed, TILES.PAL moved first,
// NEW.DAT added.
const std::string modded = FolderBuilder()
                               .member("TILES.PAL", "tiles")
                               .member("MAP01.DAT", "map, modded")
                               .member("README.1ST", "read me")
                               .member("NEW.DAT", "new")
                               .bytes();

// The same members at other offsets; the bytes that no member reads differ.
const std::string rearranged = with_undefined_bytes(
    FolderBuilder().entry("README.TXT", 200, 7).entry("MAP01.DAT", 180, 3).entry("TILES.PAL", 190, 5).bytes() +
        std::string(180 - 160, '\x55') + "map" + std::string(7, '\x66') + "tiles" + std::string(5, '\x77') + "read me",
    3);

// A member past the end reads as zeros, as the one that stores them.
const std::string past_end = FolderBuilder().member("A.DAT", "ab").entry("Z.DAT", 200, 4).bytes();
// Here the zeros are in the file: 134 bytes against 130 for past_end, whose Z.DAT begins at 200
// and has none of its bytes stored.
const std::string zeros_stored = FolderBuilder().member("A.DAT", "ab").member("Z.DAT", std::string(4, '\0')).bytes();
// Two members reading the same bytes, and the same members stored apart.
const std::string shared = FolderBuilder().member("A.DAT", "same").entry("B.DAT", 128, 4).bytes();
// B.DAT has a copy of its own at 132, where shared points it at 128, the start of A.DAT's data.
const std::string apart = FolderBuilder().member("A.DAT", "same").member("B.DAT", "same").bytes();
// A name kelpo refuses is its member's number.
const std::string refused = FolderBuilder().member("A.DAT", "a").member("B*.DAT", "b").bytes();
// Neither the name nor the data of member 2 matches, so its number is the only thing that pairs it
// with B*.DAT.
const std::string refused_changed = FolderBuilder().member("A.DAT", "a").member("C?.DAT", "c").bytes();
// Names that are one file (DOS folds case): the last is the member.
const std::string one_file_twice = FolderBuilder().member("map01.dat", "old").member("MAP01.DAT", "map").bytes();
// Against original this lacks TILES.PAL and spells README.TXT in lower case: one file under DOS,
// but a rename that the comparison tells.
const std::string lower_case = FolderBuilder().member("readme.txt", "read me").member("MAP01.DAT", "map").bytes();

// A count past the directory the file holds: the entries that are there
// (the second is A.DAT's byte and the zeros past the end).
const std::string cut = FolderBuilder().member("A.DAT", "a").count(40).bytes();

// Members extraction leaves out (a negative offset, data past the last
// offset a byte can have) are what their entries say.
const std::string negative = FolderBuilder().member("A.TXT", "abc").entry("N.DAT", -5, 4).bytes();
// From 2147483640 only 8 bytes fit up to 2147483647, the largest signed 32-bit offset, so a length
// of 100 runs beyond it.
const std::string far_out = FolderBuilder().member("A.TXT", "abc").entry("F.DAT", 2147483640, 100).bytes();
// One byte longer and otherwise the same, so the entry's length is the only difference to find.
const std::string far_out_longer = FolderBuilder().member("A.TXT", "abc").entry("F.DAT", 2147483640, 101).bytes();

// In the mod, README.TXT is paired with README.1ST by its data and MAP01.DAT by its name. A member
// may be told twice: README.1ST is both renamed and moved, MAP01.DAT both changed and moved, so
// the counts in the last line add up to more than the members. TILES.PAL is the one equal member,
// and the others are told as moved against it.
TEST(Compare, TellsEachChangeAndExitsAsCmpDoes)
{
    // Status 0 means the same, 1 a difference and 2 a failure, so a warning does not raise the
    // status as it does for extraction: the cut directory warns and still gives 0. With --bytes a
    // difference between the files gives 1 even when the members are the same. -q leaves both
    // outputs empty, so there the status alone tells the result.
    const struct {
        std::string label;
        std::string a, b;
        std::vector<std::string> options;
        Expected expected;
    } cases[] = {
        {"the same file", original, original, {}, {"a.tv1, b.tv1: the same 3 members\n", "", 0}},
        {"the same, each told", original, original, {"-v"},
         {"equal: README.TXT\nequal: MAP01.DAT\nequal: TILES.PAL\na.tv1, b.tv1: the same 3 members\n", "", 0}},
        {"a mod", original, modded, {},
         {"renamed: README.TXT to README.1ST\n"
          "moved: README.1ST (now after MAP01.DAT)\n"
          "changed: MAP01.DAT (3 bytes, now 11 bytes)\n"
          "moved: MAP01.DAT (now after TILES.PAL)\n"
          "only in b.tv1: NEW.DAT\n"
          "a.tv1, b.tv1: 1 only in b.tv1, 1 changed, 1 renamed, 2 moved; 1 equal\n",
          "", 1}},
        {"the mod undone", modded, original, {"-q"}, {"", "", 1}},
        {"members elsewhere, other undefined bytes", original, rearranged, {}, {"a.tv1, b.tv1: the same 3 members\n", "", 0}},
        {"the same members, not the same bytes", original, rearranged, {"--bytes"},
         {"a.tv1, b.tv1: the same 3 members\na.tv1, b.tv1: the files differ from offset 20 on\n", "", 1}},
        {"the same bytes", original, original, {"--bytes"},
         {"a.tv1, b.tv1: the same 3 members\na.tv1, b.tv1: the same 175 bytes, byte for byte\n", "", 0}},
        {"one the start of the other", original, original + "tail", {"--bytes"},
         {"a.tv1, b.tv1: the same 3 members\na.tv1, b.tv1: the same bytes up to the end of a.tv1, at offset 175\n", "", 1}},
        {"zeros past the end", past_end, zeros_stored, {}, {"a.tv1, b.tv1: the same 2 members\n", "", 0}},
        {"shared data", shared, apart, {}, {"a.tv1, b.tv1: the same 2 members\n", "", 0}},
        {"a refused name, by number", refused, refused_changed, {},
         {"renamed: B*.DAT to C?.DAT\nchanged: B*.DAT (1 byte, now 1 byte)\na.tv1, b.tv1: 1 changed, 1 renamed; 1 equal\n",
          "", 1}},
        {"two names of one file", one_file_twice, FolderBuilder().member("MAP01.DAT", "map").bytes(), {},
         {"a.tv1, b.tv1: the same 1 member\n",
          "vff: a.tv1: map01.dat: warning: not compared: member 2 has its name, and extraction leaves that one\n", 0}},
        {"a name in another case", original, lower_case, {},
         {"renamed: README.TXT to readme.txt\nonly in a.tv1: TILES.PAL\na.tv1, b.tv1: 1 only in a.tv1, 1 renamed; 1 equal\n",
          "", 1}},
        {"a cut directory: a warning, not a difference", cut, cut, {},
         {"a.tv1, b.tv1: the same 2 members\n",
          "vff: a.tv1: warning: the directory of 40 entries runs past the end of the file (it ends at 1344, the file "
          "at 97): 38 entries outside it\n"
          "vff: b.tv1: warning: the directory of 40 entries runs past the end of the file (it ends at 1344, the file "
          "at 97): 38 entries outside it\n",
          0}},
        {"a negative offset, the same", negative, negative, {"--bytes"},
         {"a.tv1, b.tv1: the same 2 members\na.tv1, b.tv1: the same 131 bytes, byte for byte\n",
          "vff: a.tv1: N.DAT: warning: not extracted: its data lies outside the offsets a member byte can have, so "
          "it is compared by its entry's offset and length\n"
          "vff: b.tv1: N.DAT: warning: not extracted: its data lies outside the offsets a member byte can have, so "
          "it is compared by its entry's offset and length\n",
          0}},
        {"data past the last offset, the same", far_out, far_out, {"-q"}, {"", "", 0}},
        {"data past the last offset, another length", far_out, far_out_longer, {"-q"}, {"", "", 1}},
        {"data past the last offset or none", far_out, original, {"-q"}, {"", "", 1}},
        {"no folder file", original, "not one", {},
         {"", "vff: b.tv1: error: not a folder file: it does not begin with \"Velkrune File Folder\"\n", 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "a.tv1", c.a);
        write_file(dir / "b.tv1", c.b);
        std::vector<std::string> args{"--compare"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"a.tv1", "b.tv1"});
        expect_run(dir.path(), args, c.expected);
        // Comparing must leave nothing behind, not even a temporary file.
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.tv1", "b.tv1"}));
    }
}

TEST(Compare, JsonLinesAChangeALineAndTheWholeLast)
{
    TempDir dir;
    write_file(dir / "a.tv1", original);
    write_file(dir / "b.tv1", modded);
    const Result result = run_vff(dir.path(), {"--compare", "--json", "--bytes", "a.tv1", "b.tv1"});
    std::vector<json> lines;
    for (std::size_t start = 0; start < result.out.size();) {
        const std::size_t end = result.out.find('\n', start);
        // A last line without a newline fails here. Going on would set start to npos + 1, which is
        // 0, and read the output for ever.
        ASSERT_NE(end, std::string::npos);
        lines.push_back(json::parse(result.out.substr(start, end - start)));
        start = end + 1;
    }
    // Objects are compared whole, so a key more or less in the output fails as well as a wrong
    // value. No member here reaches past the end, hence the fixed 0.
    const auto member = [](int number, const std::string& name, int length) {
        return json{{"number", number}, {"name", name}, {"length", length}, {"past_end", 0}};
    };
    // Stops the test when lines are missing, since the indexing below would otherwise read past
    // the vector.
    ASSERT_EQ(lines.size(), 6u) << result.out;
    EXPECT_EQ(lines[0], (json{{"state", "renamed"}, {"a", member(1, "README.TXT", 7)}, {"b", member(3, "README.1ST", 7)}}));
    // The same pair as in the line before, told a second time for its place. The member under
    // after is the neighbour in b, so it carries b's number 2 and the new length 11.
    EXPECT_EQ(lines[1], (json{{"state", "moved"}, {"a", member(1, "README.TXT", 7)}, {"b", member(3, "README.1ST", 7)},
                              {"after", member(2, "MAP01.DAT", 11)}}));
    EXPECT_EQ(lines[2], (json{{"state", "changed"}, {"a", member(2, "MAP01.DAT", 3)}, {"b", member(2, "MAP01.DAT", 11)}}));
    // A side without the member is null, not left out.
    EXPECT_EQ(lines[4], (json{{"state", "only_in_b"}, {"a", nullptr}, {"b", member(4, "NEW.DAT", 3)}}));
    // The last line has no state, and its a and b are file names, not members. Offset 34 lies
    // before the directory at 64, so the files differ ahead of any name or data.
    EXPECT_EQ(lines[5], (json{{"a", "a.tv1"}, {"b", "b.tv1"}, {"same", false}, {"only_in_a", 0}, {"only_in_b", 1},
                              {"changed", 1}, {"renamed", 1}, {"moved", 2}, {"equal", 1}, {"first_difference", 34}}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
}

TEST(Compare, UsageErrorsAndAMissingFileExitTwo)
{
    // The cases that misuse options or operands end with the usage hint. The missing file does
    // not, as the command was well formed and only opening the file failed.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--compare", "a.tv1"}, "vff: --compare takes FOLDER1 FOLDER2\n" + usage_hint},
        {{"--compare", "a.tv1", "a.tv1", "a.tv1"}, "vff: --compare takes FOLDER1 FOLDER2\n" + usage_hint},
        {{"--compare", "-l", "a.tv1", "a.tv1"}, "vff: --compare and --list exclude each other\n" + usage_hint},
        {{"--compare", "-F", "*.DAT", "a.tv1", "a.tv1"}, "vff: --filter does not apply to --compare\n" + usage_hint},
        {{"--compare", "-d", "out", "a.tv1", "a.tv1"}, "vff: --directory does not apply to --compare\n" + usage_hint},
        {{"--bytes", "a.tv1"}, "vff: --bytes needs --compare\n" + usage_hint},
        {{"--compare", "a.tv1", "missing.tv1"}, "vff: missing.tv1: error: cannot open it: " + no_such_file + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        write_file(dir / "a.tv1", original);
        expect_run(dir.path(), c.args, {"", c.err, 2});
        EXPECT_EQ(dir.names(), std::vector<std::string>{"a.tv1"});
    }
}

}  // namespace
