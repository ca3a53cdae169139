// The plans of creating and updating, alone and in sequences, applied to bytes in memory: what each
// would write, and what it refuses before anything is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../support.hpp"
#include "folder/folder.hpp"
#include "folder/names.hpp"
#include "writer/create.hpp"
#include "writer/edit.hpp"
#include "writer/sequence.hpp"
#include "writer/update.hpp"

namespace writer {
// Checks the planning functions without touching a disk: a plan is a list of pieces, apply() joins
// them into a string, and that string is compared with bytes built or patched by hand. The
// planners get lengths and decoded entries, while the contents stay in the tests until apply()
// needs them. Sequences are checked against running their steps one at a time, and random folder
// files check that edits keep what they do not touch. Printing a Notice through PrintTo makes
// googletest's failure messages readable.
void PrintTo(const Notice& notice, std::ostream* out)
{
    *out << (notice.level == Notice::Level::error ? "error" : "warning") << " [" << notice.source << "] " << notice.text;
}
}  // namespace writer

namespace {

using writer::Notice;

// The bytes a plan makes from the old folder file and the FILEs' contents.
std::string apply(const writer::Plan& plan, const std::string& folder, const std::vector<std::string>& files)
{
    std::string out;
    for (const writer::Piece& piece : plan.pieces) {
        switch (piece.source) {
        case writer::Piece::Source::bytes:
            // The length is told twice, by the field and by the string. The string is what gets
            // appended, so a wrong field would go unseen without this check.
            EXPECT_EQ(piece.bytes.size(), static_cast<std::size_t>(piece.length));
            out += piece.bytes;
            break;
        case writer::Piece::Source::input:
            // piece.input is an index into the FILEs in the order given to the planner. at()
            // throws when a plan names a FILE that the test did not supply.
            out += files.at(piece.input).substr(static_cast<std::size_t>(piece.offset), static_cast<std::size_t>(piece.length));
            break;
        case writer::Piece::Source::zeros:
            out += std::string(static_cast<std::size_t>(piece.length), '\0');
            break;
        case writer::Piece::Source::folder: {
            // A folder piece may reach past the end of the old file, and what lies beyond reads as
            // zeros. From a file of 143 bytes, 20 bytes at offset 138 give 5 held bytes and 15
            // zeros. The test on the offset keeps substr from throwing when the piece starts
            // beyond the end.
            std::string bytes(static_cast<std::size_t>(piece.length), '\0');
            if (piece.offset < static_cast<std::int64_t>(folder.size())) {
                const std::string held = folder.substr(static_cast<std::size_t>(piece.offset), bytes.size());
                bytes.replace(0, held.size(), held);
            }
            out += bytes;
            break;
        }
        }
    }
    return out;
}

// Gives the planner names and sizes alone. The order must be that of contents_of, because a piece
// refers to its FILE by index.
std::vector<writer::Input> inputs_of(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::vector<writer::Input> inputs;
    for (const auto& [argument, bytes] : files) inputs.push_back({argument, static_cast<std::int64_t>(bytes.size())});
    return inputs;
}

std::vector<std::string> contents_of(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::vector<std::string> contents;
    for (const auto& file : files) contents.push_back(file.second);
    return contents;
}

// A view of N bytes with no check of bounds: the string must hold at least offset + N bytes and
// outlive the span.
template <std::size_t N>
std::span<const std::byte, N> at(const std::string& bytes, std::size_t offset)
{
    return std::span<const std::byte, N>(reinterpret_cast<const std::byte*>(bytes.data()) + offset, N);
}

// Members are numbered from 1, so entry i lands at index i - 1; the first name is at byte 64, the
// second at 96. The string must hold the header and the entries its count promises, so callers
// with an empty folder must not come here.
std::vector<folder::EntryFields> entries_of(const std::string& folder)
{
    std::vector<folder::EntryFields> entries;
    const auto count = folder::decode_int16(at<2>(folder, 34));
    for (std::int32_t i = 1; i <= count; ++i) {
        const auto base = static_cast<std::size_t>(folder::entry_field_offset(i, folder::entry::name));
        entries.push_back({folder::decode_name(at<12>(folder, base)), folder::decode_int32(at<4>(folder, base + 16)),
                           folder::decode_int32(at<4>(folder, base + 20))});
    }
    return entries;
}

// Pads to the 12 bytes of a name field. A longer name would wrap the unsigned subtraction and make
// append throw.
std::string with_zeros(std::string name) { return name.append(12 - name.size(), '\0'); }

TEST(CreatePlan, HeaderEntriesThenDataBackToBackInTheOrderGiven)
{
    // Three entries put the start of the data at 64 + 3 * 32 = 160, so a.txt's 70 bytes begin at
    // 163, right after "bbb". The directory in the first argument must not reach the stored name.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"some/dir/B.DAT", "bbb"}, {"EMPTY", ""}, {"a.txt", test::pattern(70)}};
    const auto plan = writer::plan_create(inputs_of(files), {});
    ASSERT_FALSE(plan.refused());
    EXPECT_EQ(plan.notices, std::vector<Notice>{});
    const std::string expected = test::FolderBuilder()
                                     .member(with_zeros("B.DAT"), "bbb")
                                     .member(with_zeros("EMPTY"), "")
                                     .member(with_zeros("a.txt"), test::pattern(70))
                                     .bytes();
    EXPECT_EQ(apply(plan, {}, contents_of(files)), expected);
    // The empty member's bytes are no piece at all; the data are copied, not held.
    ASSERT_EQ(plan.pieces.size(), 3u);
    // input counts the FILEs given, not the pieces: a.txt is still number 2 although the empty
    // FILE before it has no piece.
    EXPECT_EQ(plan.pieces[1].source, writer::Piece::Source::input);
    EXPECT_EQ(plan.pieces[2].input, 2u);
}

TEST(CreatePlan, NoFileGivesTheHeaderAlone)
{
    const auto plan = writer::plan_create({}, {});
    EXPECT_EQ(apply(plan, {}, {}), test::header(0));
}

TEST(CreatePlan, NamesAndWhatIsRefused)
{
    const std::string error = "error", warning = "warning";
    // Arguments are UTF-8 and stored names are code page 437, so the two bytes c3 a9 become the
    // single byte 82. With upper_case that byte stays 82 while the ASCII letters around it are
    // raised. A warning still lets the plan be written; an error refuses it and leaves stored
    // empty.
    const struct {
        std::string argument;
        bool upper_case;
        std::string stored;  // the name field's bytes when written
        std::vector<std::pair<bool, std::string>> notices;  // (error?, text)
    } cases[] = {
        {"A.DAT", false, "A.DAT", {}},
        {"dir/readme.txt", false, "readme.txt", {}},
        {"dir/readme.txt", true, "README.TXT", {}},
        {"caf\xc3\xa9.txt", false, "caf\x82.txt", {}},
        {"caf\xc3\xa9.txt", true, "CAF\x82.TXT", {}},
        {"ABCDEFGH.IJK", false, "ABCDEFGH.IJK", {}},
        {"LONGNAME1.DAT", false, "",
         {{true, "its name is 13 bytes long in code page 437: a member's name holds at most 12"}}},
        {"ABCDEFGHIJ", false, "ABCDEFGHIJ",
         {{false, "the name is not in 8.3 form (at most 8 characters, a dot and at most 3 more), which DOS cannot open"}}},
        {"A.DATA", false, "A.DATA",
         {{false, "the name is not in 8.3 form (at most 8 characters, a dot and at most 3 more), which DOS cannot open"}}},
        {"\xe2\x82\xac.txt", false, "", {{true, "its name has a character that code page 437 lacks"}}},
        {".hidden", false, "", {{true, "kelpo would refuse it: " + std::string(folder::explain(folder::NameRule::leading_dot))}}},
        {"a*b", false, "", {{true, "kelpo would refuse it: " + std::string(folder::explain(folder::NameRule::wildcard))}}},
        {"A.DAT ", false, "", {{true, "kelpo would write it under another name, \"A.DAT\""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const std::vector<writer::Input> inputs = {{c.argument, 1}};
        const auto plan = writer::plan_create(inputs, {.upper_case = c.upper_case});
        std::vector<Notice> expected;
        for (const auto& [is_error, text] : c.notices) {
            expected.push_back({is_error ? Notice::Level::error : Notice::Level::warning, c.argument, text});
        }
        EXPECT_EQ(plan.notices, expected);
        if (!plan.refused()) {
            // The input was declared one byte long, so the contents must be one byte too. Entry 1
            // follows the 64-byte header and begins with its name.
            const std::string bytes = apply(plan, {}, {"x"});
            EXPECT_EQ(folder::decode_name(at<12>(bytes, 64)), c.stored);
        } else {
            // A refused plan holds no pieces, so a caller that went on regardless would have
            // nothing to write.
            EXPECT_TRUE(plan.pieces.empty());
        }
    }
}

TEST(CreatePlan, NamesEqualIgnoringCaseAreRefused)
{
    // The notice belongs to the later FILE and names the earlier one, also when another FILE
    // stands between them. In the third case the accented letter is the same on both sides, so
    // folding ASCII is enough to make the names equal; the last case needs the wider folding and
    // gets the other text.
    const struct {
        std::vector<std::string> arguments;
        bool upper_case;
        std::vector<Notice> notices;
    } cases[] = {
        {{"a/X.DAT", "b/x.dat"}, false,
         {{Notice::Level::error, "b/x.dat", "the same name as a/X.DAT (ignoring case, as DOS does)"}}},
        {{"X.DAT", "Y.DAT", "X.DAT"}, true,
         {{Notice::Level::error, "X.DAT", "the same name as X.DAT (ignoring case, as DOS does)"}}},
        {{"caf\xc3\xa9", "CAF\xc3\xa9"}, false,
         {{Notice::Level::error, "CAF\xc3\xa9", "the same name as caf\xc3\xa9 (ignoring case, as DOS does)"}}},
        // Outside ASCII, Windows folds the code page's letter pairs.
        {{"\xc3\xa9", "\xc3\x89"}, false,
         {{Notice::Level::error, "\xc3\x89", "the same name as \xc3\xa9 (one file on Windows, which ignores case and drops trailing dots)"}}},
    };
    for (const auto& c : cases) {
        std::vector<writer::Input> inputs;
        for (const auto& argument : c.arguments) inputs.push_back({argument, 1});
        EXPECT_EQ(writer::plan_create(inputs, {.upper_case = c.upper_case}).notices, c.notices);
    }
}

TEST(CreatePlan, LimitsAreRefusedBeforeAnythingIsWritten)
{
    const std::int64_t two_gib = std::int64_t{1} << 31;
    // This is 2147483519. Two entries put the data at offset 128, so that many bytes end with the
    // last one at 2147483646, the highest offset allowed; one byte more would be at 2147483647.
    // The offsets in the messages are also those of the last byte: 96 + 2147483647 - 1 =
    // 2147483742.
    const std::int64_t room = two_gib - 1 - 64 - 2 * 32;  // the data two members can have
    const struct {
        std::string what;
        std::vector<writer::Input> inputs;
        std::vector<Notice> notices;
    } cases[] = {
        {"a member of the largest length fits with no other",
         {{"A", two_gib - 1 - 64 - 32}}, {}},
        {"the largest length", {{"A", two_gib - 1}},
         {{Notice::Level::error, "A",
           "its data would end at offset 2147483742: no member byte can lie past offset 2147483646 (offsets are signed 32-bit numbers)"}}},
        {"longer than a member can be", {{"A", two_gib}},
         {{Notice::Level::error, "A", "2147483648 bytes long: a member holds at most 2147483647 bytes (its length is a signed 32-bit number)"}}},
        {"data that end at the last offset", {{"A", room - 10}, {"B", 10}}, {}},
        {"data one byte past it", {{"A", room - 10}, {"B", 11}},
         {{Notice::Level::error, "B",
           "its data would end at offset 2147483647: no member byte can lie past offset 2147483646 (offsets are signed 32-bit numbers)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lengths are enough to plan with, so sizes near 2 GiB cost no memory here. The pieces are
        // not applied for the same reason.
        const auto plan = writer::plan_create(c.inputs, {});
        EXPECT_EQ(plan.notices, c.notices);
        EXPECT_EQ(plan.pieces.empty(), plan.refused());
    }
}

TEST(CreatePlan, TheLargestCountAndOneMore)
{
    std::vector<writer::Input> inputs;
    // Empty members with distinct names isolate the limit on the count: no data offset comes near
    // its own limit, and no name is refused as a duplicate.
    for (int i = 0; i < 32767; ++i) inputs.push_back({"M" + std::to_string(i), 0});
    const auto fits = writer::plan_create(inputs, {});
    EXPECT_FALSE(fits.refused());
    // No contents are supplied, which works because empty members yield no input piece; one such
    // piece would make files.at throw.
    EXPECT_EQ(apply(fits, {}, {}).substr(0, 64), test::header(32767));
    inputs.push_back({"ONE.MOR", 0});
    EXPECT_EQ(writer::plan_create(inputs, {}).notices,
              (std::vector<Notice>{{Notice::Level::error, "",
                                    "32768 FILEs given: a folder file holds at most 32767 members (its count is a signed 16-bit number)"}}));
}

// A folder file with bytes that nothing defines set, so that a test sees
// them kept.
std::string with_undefined_bytes(std::string folder)
{
    // Bytes 34 and 35 are skipped because they hold the count, which is read just below to find
    // the entries.
    for (std::size_t i = 20; i < 34; ++i) folder[i] = static_cast<char>(0xA0 + i);
    for (std::size_t i = 36; i < 64; ++i) folder[i] = static_cast<char>(0x30 + i);
    const auto count = folder::decode_int16(at<2>(folder, 34));
    for (std::size_t e = 0; e < static_cast<std::size_t>(count); ++e) {
        // Skips the name (0 to 11), the offset (16 to 19) and the length (20 to 23). The value
        // depends on both the entry and the position, so bytes copied to a neighbouring entry or
        // shifted within one show up as a difference.
        for (std::size_t i : {12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31}) folder[64 + 32 * e + i] = static_cast<char>(e + i);
    }
    return folder;
}

// Overwrites one entry's offset and length, low byte first, with the length right after the
// offset: 143 becomes 8f 00 00 00. number counts from 1. The values are not checked against the
// folder's size, which lets tests make members that overlap or run past the end.
void put_fields(std::string& folder, std::int32_t number, std::int32_t offset, std::int32_t length)
{
    const auto fields = static_cast<std::size_t>(folder::entry_field_offset(number, folder::entry::data_offset));
    for (int i = 0; i < 4; ++i) {
        folder[fields + i] = static_cast<char>(static_cast<std::uint32_t>(offset) >> (8 * i));
        folder[fields + 4 + i] = static_cast<char>(static_cast<std::uint32_t>(length) >> (8 * i));
    }
}

TEST(UpdatePlan, WhereTheNewBytesGo)
{
    // With two entries the data start at 128: A.DAT has 128 to 137, B.DAT has 138 to 142, and the
    // file is 143 bytes long. The offsets in the cases below follow from this.
    const std::string a(10, 'a'), b(5, 'b');
    const std::string two = with_undefined_bytes(
        test::FolderBuilder().member(with_zeros("A.DAT"), a).member(with_zeros("B.DAT"), b).bytes());
    const auto replaced = [&](std::string folder, const std::string& bytes, std::size_t at) {
        return folder.replace(at, bytes.size(), bytes);
    };
    const auto fields = [](std::string folder, std::int32_t number, std::int32_t offset, std::int32_t length) {
        put_fields(folder, number, offset, length);
        return folder;
    };
    // Two entries reading the same bytes, and one whose data run past the end.
    std::string shared = two;
    // Entry 2 now reads 128 to 132, inside A.DAT's data. Even a one-byte A.DAT must therefore go
    // to the end, at 143, or B.DAT would change with it.
    put_fields(shared, 2, 128, 5);
    std::string truncated = two;
    // Entry 2 now claims 138 to 157 while the file stops at 143. New data must start at 158, after
    // 15 zeros; placed at 143 they would become part of what B.DAT reads.
    put_fields(truncated, 2, 138, 20);

    // Expected bytes are the old folder with the entry's fields patched and the data replaced or
    // appended, so undefined bytes and the stored spelling of names must survive. With two FILEs
    // the order given decides the places: B.DAT takes 143 to 150 and A.DAT starts at 151, although
    // A.DAT is entry 1.
    const struct {
        std::string what;
        std::string folder;
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected;
    } cases[] = {
        {"an unchanged file leaves every byte", two, {{"A.DAT", a}}, two},
        {"shorter: in place, the rest of the extent as it was", two, {{"x/a.dat", "xyz"}},
         replaced(fields(two, 1, 128, 3), "xyz", 128)},
        {"as long: in place", two, {{"B.DAT", "12345"}}, replaced(two, "12345", 138)},
        {"empty: the offset stays", two, {{"A.DAT", ""}}, fields(two, 1, 128, 0)},
        {"longer: appended at the end", two, {{"A.DAT", test::pattern(11)}},
         fields(two, 1, 143, 11) + test::pattern(11)},
        {"two at once, in the order given", two, {{"B.DAT", "longer b"}, {"A.DAT", "longer a!!!"}},
         fields(fields(two, 1, 151, 11), 2, 143, 8) + "longer b" + "longer a!!!"},
        {"shared bytes are never written over", shared, {{"A.DAT", "x"}}, fields(shared, 1, 143, 1) + "x"},
        {"appended past what a truncated member reads", truncated, {{"A.DAT", test::pattern(12)}},
         fields(truncated, 1, 158, 12) + std::string(15, '\0') + test::pattern(12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The planner sees the folder's length and entries but none of its bytes, so whatever it
        // keeps has to come back as a folder piece for apply() to copy.
        const auto plan = writer::plan_update(static_cast<std::int64_t>(c.folder.size()), entries_of(c.folder), inputs_of(c.files));
        EXPECT_EQ(plan.notices, std::vector<Notice>{});
        EXPECT_EQ(apply(plan, c.folder, contents_of(c.files)), c.expected);
    }
}

TEST(UpdatePlan, ProblemsWithTheFilesGiven)
{
    // Entries are numbered 1 to 5 in this order. Entries 1 and 3 differ in case alone, entry 4's
    // name has trailing spaces that c.dat must match without, and entry 5's name is one that kelpo
    // refuses.
    const std::string folder = test::FolderBuilder()
                                   .member(with_zeros("A.DAT"), "first")
                                   .member(with_zeros("B.DAT"), "b")
                                   .member(with_zeros("a.dat"), "second")
                                   .member("C.DAT  \0\0\0\0\0", "c")
                                   .member(with_zeros("a*b"), "star")
                                   .bytes();
    const auto entries = entries_of(folder);
    const auto error = [](std::string file, std::string text) { return Notice{Notice::Level::error, file, text}; };
    const auto warning = [](std::string file, std::string text) { return Notice{Notice::Level::warning, file, text}; };
    struct Case {
        std::vector<std::string> arguments;
        std::vector<Notice> notices;
        std::int32_t replaced;  // the entry that changes, 0 for none
    };
    // A zero in replaced also means that the whole plan is expected to be refused. B.DAT with
    // D.DAT shows that one bad FILE refuses the good one beside it.
    const Case cases[] = {
        // Here A.DAT and a.dat are two files; on Windows one, the later's.
        folder::this_platform == folder::Platform::windows ? Case{{"A.DAT"}, {warning("A.DAT", "2 members have this name: entry 3, the one kelpo's extraction leaves on disk, is replaced")}, 3}
                      : Case{{"A.DAT"}, {}, 1},
        {{"c.dat"}, {}, 4},
        {{"D.DAT"}, {error("D.DAT", "names no member of the folder file (-r adds it as a new member)")}, 0},
        {{"B.DAT", "D.DAT"}, {error("D.DAT", "names no member of the folder file (-r adds it as a new member)")}, 0},
        {{"\xe2\x82\xac"}, {error("\xe2\x82\xac", "names no member: its name has a character that code page 437 lacks")}, 0},
        {{"a*b"}, {error("a*b", "names member 5, whose name kelpo refuses: " + std::string(folder::explain(folder::NameRule::wildcard)))}, 0},
        {{"x/B.DAT", "y/b.dat"}, {error("y/b.dat", "names the same member as x/B.DAT, entry 2")}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        std::vector<writer::Input> inputs;
        for (const auto& argument : c.arguments) inputs.push_back({argument, 1});
        const auto plan = writer::plan_update(static_cast<std::int64_t>(folder.size()), entries, inputs);
        EXPECT_EQ(plan.notices, c.notices);
        if (c.replaced == 0) {
            EXPECT_TRUE(plan.refused());
            EXPECT_TRUE(plan.pieces.empty());
            continue;
        }
        const std::string after = apply(plan, folder, std::vector<std::string>(inputs.size(), "Z"));
        const auto new_entries = entries_of(after);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const bool changed = static_cast<std::int32_t>(i + 1) == c.replaced;
            // Length alone cannot prove the change for C.DAT, which held one byte before and holds
            // one after, so the byte itself is checked below. The other entries must keep their
            // lengths, which catches a replacement that hit the wrong member.
            EXPECT_EQ(new_entries[i].data_length, changed ? 1 : entries[i].data_length);
            if (changed) {
                EXPECT_EQ(after[static_cast<std::size_t>(new_entries[i].data_offset)], 'Z');
            }
        }
    }
}

TEST(UpdatePlan, LimitsOfTheOffsets)
{
    const std::int64_t two_gib = std::int64_t{1} << 31;
    std::string folder = test::FolderBuilder().member(with_zeros("A"), "a").entry(with_zeros("FAR"), 0, 0).bytes();
    // Lets entry 2 claim 100 bytes far beyond the real end. New data go after what any member
    // reads, so the limit is reached with a folder of a few bytes. With offset 2147483527 the
    // append point is 2147483627: 20 bytes end exactly at 2147483646, and 21 are refused.
    const auto near_the_end = [&](std::int32_t offset) {
        std::string copy = folder;
        put_fields(copy, 2, offset, 100);
        return copy;
    };
    const struct {
        std::string what;
        std::string folder;
        // Zero means the real size of the folder string. The last case claims a length over 2 GiB
        // instead, and is refused although its one byte would fit in place.
        std::int64_t folder_length;
        std::int64_t length;
        std::vector<Notice> notices;
    } cases[] = {
        {"appended up to the last offset", near_the_end(static_cast<std::int32_t>(two_gib - 1 - 100 - 20)), 0, 20, {}},
        {"appended past it", near_the_end(static_cast<std::int32_t>(two_gib - 1 - 100 - 20)), 0, 21,
         {{Notice::Level::error, "A", "appended at offset 2147483627, its data would pass offset 2147483646, the last a member byte can have"}}},
        {"a FILE longer than a member can be", folder, 0, two_gib,
         {{Notice::Level::error, "A", "2147483648 bytes long: a member holds at most 2147483647 bytes (its length is a signed 32-bit number)"}}},
        {"a folder file longer than offsets reach", folder, two_gib + 1, 1,
         {{Notice::Level::error, "", "the folder file is 2147483649 bytes long, past the last offset a member can have (2147483646)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<writer::Input> inputs = {{"A", c.length}};
        const std::int64_t length = c.folder_length ? c.folder_length : static_cast<std::int64_t>(c.folder.size());
        const auto plan = writer::plan_update(length, entries_of(c.folder), inputs);
        EXPECT_EQ(plan.notices, c.notices);
        EXPECT_EQ(plan.pieces.empty(), plan.refused());
    }
}

// A step of a sequence and its own files.
struct SequenceStep {
    // Called with the folder as the steps before left it, this step's inputs and a SameBytes. The
    // same function serves the run step by step and plan_sequence, so both sides of the comparison
    // plan alike.
    writer::Planner plan;
    std::vector<std::pair<std::string, std::string>> files;
};

// What the steps write one after another, each over what the last wrote.
std::string one_after_another(std::string folder, const std::vector<SequenceStep>& steps)
{
    for (const SequenceStep& step : steps) {
        // An empty string is no folder file yet: it has no header to take a count from, so
        // entries_of must not be called.
        const auto entries = folder.empty() ? std::vector<folder::EntryFields>{} : entries_of(folder);
        const auto plan = step.plan(writer::Folder{static_cast<std::int64_t>(folder.size()), entries}, inputs_of(step.files), {});
        EXPECT_FALSE(plan.refused());
        // The next step plans from these finished bytes, decoded afresh. This is the reference
        // that plan_sequence must equal while its pieces refer to nothing but the first folder and
        // the FILEs.
        folder = apply(plan, folder, contents_of(step.files));
    }
    return folder;
}

using Inputs = std::span<const writer::Input>;

// Adapters give the planning functions the one signature a step needs. This one ignores the folder
// it is handed, as a created file owes nothing to an older one.
writer::Plan create(const writer::Folder&, Inputs inputs, const writer::SameBytes&) { return writer::plan_create(inputs, {}); }

writer::Plan update(const writer::Folder& folder, Inputs inputs, const writer::SameBytes& same)
{
    return writer::plan_update(folder.length, folder.entries, inputs, same);
}

writer::Plan add(const writer::Folder& folder, Inputs inputs, const writer::SameBytes& same)
{
    return writer::plan_add(folder, inputs, {}, same);
}

// The number is that of the entry when the step runs, after earlier steps may have moved or
// removed members. It is captured by value because the planner is called long after this function
// has returned.
writer::Planner delete_member(std::int32_t number)
{
    return [number](const writer::Folder& folder, Inputs, const writer::SameBytes&) {
        return writer::plan_delete(folder, std::vector<std::int32_t>{number});
    };
}

// The names are copied into the lambda, since the arguments are gone when the step runs.
writer::Planner rename(std::string from, std::string to)
{
    return [from, to](const writer::Folder& folder, Inputs, const writer::SameBytes&) {
        return writer::plan_rename_named(folder, from, to);
    };
}

writer::Plan compact(const writer::Folder& folder, Inputs, const writer::SameBytes&) { return writer::plan_compact(folder); }

TEST(SequencePlan, WritesWhatTheStepsWriteOneAfterAnother)
{
    // The file is 129 bytes long but FAR reads 300 to 309. "longer" therefore goes to 310, "z"
    // then overwrites its first byte in place, and "far" lands at 300, among bytes that the first
    // step filled with zeros.
    const std::string past_end = test::FolderBuilder().member(with_zeros("A"), "a").entry(with_zeros("FAR"), 300, 10).bytes();
    const std::string two = test::FolderBuilder().member(with_zeros("A.DAT"), "aaaa").member(with_zeros("B.DAT"), "bb").bytes();
    // Later steps depend on what earlier ones left. In the fourth case add replaces A.DAT and
    // appends C.DAT, the rename finds B.DAT under another case, and deleting member 1 then drops
    // the A.DAT that was just given new data.
    const struct {
        const char* what;
        std::string folder;  // empty: none
        std::vector<SequenceStep> steps;
    } cases[] = {
        {"made, then put back shorter in place and longer at the end", "",
         {{create, {{"A.DAT", "aaaa"}, {"B.DAT", "bb"}}}, {update, {{"A.DAT", "xy"}}}, {update, {{"B.DAT", "0123456789"}}}}},
        {"put past a member beyond the end, then again in place", past_end,
         {{update, {{"A", "longer"}}}, {update, {{"A", "z"}}}, {update, {{"FAR", "far"}}}}},
        {"the same member three times", two,
         {{update, {{"B.DAT", "1"}}}, {update, {{"B.DAT", "22222"}}}, {update, {{"b.dat", "333"}, {"A.DAT", ""}}}}},
        {"added, renamed, deleted and compacted", two,
         {{add, {{"C.DAT", "ccc"}, {"A.DAT", "new a"}}}, {rename("b.dat", "D.DAT"), {}}, {delete_member(1), {}},
          {compact, {}}, {add, {{"E", "e"}}}}},
        {"made, compacted, added to and renamed", "",
         {{create, {{"ONE", "1"}}}, {compact, {}}, {add, {{"TWO", "22"}}}, {rename("ONE", "THREE"), {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<writer::SequenceStep> steps;
        std::vector<std::pair<std::string, std::string>> files;
        for (const SequenceStep& step : c.steps) {
            // files.size() is read before the insert, so it is the index of this step's first FILE
            // in the joined list. For the first case the steps become (0, 2), (2, 1) and (3, 1),
            // as first index and count.
            steps.push_back({step.plan, files.size(), step.files.size()});
            files.insert(files.end(), step.files.begin(), step.files.end());
        }
        const auto entries = c.folder.empty() ? std::vector<folder::EntryFields>{} : entries_of(c.folder);
        const writer::Folder found{static_cast<std::int64_t>(c.folder.size()), entries};
        const auto plan = writer::plan_sequence(found, inputs_of(files), steps);
        ASSERT_FALSE(plan.refused());
        // One application to the original folder must give the result of applying every step in
        // turn. Only the final bytes are compared, so the sequence is free to leave out data that
        // a later step replaces.
        EXPECT_EQ(apply(plan, c.folder, contents_of(files)), one_after_another(c.folder, c.steps));
    }
}

TEST(SequencePlan, StopsAtTheFirstRefusedStep)
{
    const std::string two = test::FolderBuilder().member(with_zeros("A.DAT"), "aaaa").member(with_zeros("B.DAT"), "bb").bytes();
    const auto entries = entries_of(two);
    // D.DAT is missing as well, yet the one notice expected is for C.DAT: planning ends at the
    // second step. The first step's valid change leaves no piece behind either.
    const std::vector<writer::SequenceStep> steps = {{update, 0, 1}, {update, 1, 1}, {update, 2, 1}};
    const auto plan = writer::plan_sequence({static_cast<std::int64_t>(two.size()), entries}, inputs_of({{"A.DAT", "x"}, {"C.DAT", "y"}, {"D.DAT", "z"}}), steps);
    EXPECT_TRUE(plan.refused());
    EXPECT_TRUE(plan.pieces.empty());
    EXPECT_EQ(plan.notices, (std::vector<Notice>{{Notice::Level::error, "C.DAT", "names no member of the folder file (-r adds it as a new member)"}}));
}

// Random folder files for the edits: members that overlap, leave bytes
// nobody reads, run past the end; every undefined byte set.
std::string random_folder(std::mt19937& random)
{
    // Gives 0 to n - 1; n must be above zero.
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int count = below(7);
    std::string bytes = test::header(static_cast<std::int16_t>(count));
    for (std::size_t i = 20; i < 64; ++i) {
        if (i != 34 && i != 35) bytes[i] = static_cast<char>(random());
    }
    const int data = below(300);
    // Must be taken while bytes holds just the 64-byte header, before entries are added to it.
    const std::size_t data_start = bytes.size() + 32 * static_cast<std::size_t>(count);
    for (int e = 0; e < count; ++e) {
        std::string entry(32, '\0');
        for (char& c : entry) c = static_cast<char>(random());
        // Written over the random fill, so that bytes 12 to 15 and 24 to 31 stay random while the
        // names are valid and distinct: M0.D, M1.D and so on.
        entry.replace(0, 12, with_zeros("M" + std::to_string(e) + ".D"));
        // Offsets run up to 19 bytes past the end of the data and lengths up to 59, so members may
        // overlap, leave gaps, run over the end or start beyond it.
        const auto offset = static_cast<std::uint32_t>(data_start) + static_cast<std::uint32_t>(below(data + 20));
        const auto length = static_cast<std::uint32_t>(below(60));
        for (int i = 0; i < 4; ++i) {
            entry[16 + i] = static_cast<char>(offset >> (8 * i));
            entry[20 + i] = static_cast<char>(length >> (8 * i));
        }
        bytes += entry;
    }
    for (int i = 0; i < data; ++i) bytes += static_cast<char>(random());
    return bytes;
}

// Reads a member by the same rule as apply()'s folder pieces: bytes past the end are zeros, and a
// negative length counts as empty. Comparing these strings shows whether a member kept its
// contents wherever its data now lie.
std::string extracted(const std::string& folder, const folder::EntryFields& entry)
{
    std::string bytes(static_cast<std::size_t>(std::max(entry.data_length, 0)), '\0');
    if (entry.data_offset < static_cast<std::int64_t>(folder.size())) {
        const std::string held = folder.substr(static_cast<std::size_t>(entry.data_offset), bytes.size());
        bytes.replace(0, held.size(), held);
    }
    return bytes;
}

// An entry's bytes but for its offset.
std::string unplaced(const std::string& folder, std::int32_t number)
{
    std::string entry = folder.substr(static_cast<std::size_t>(folder::entry_offset(number)), 32);
    // Zeroing the offset leaves the name, the length and the undefined bytes to compare, since an
    // edit may move the data.
    return entry.replace(16, 4, 4, '\0');
}

// Each edit of many random folder files: every member it leaves extracts to
// the same bytes, with the same entry bytes but for the offset, and the
// header's undefined bytes stay.
TEST(EditPlans, KeepWhatTheyDoNotEdit)
{
    // A fixed seed makes every run try the same folders, so the round named in a failure can be
    // repeated.
    std::mt19937 random(20261224);
    int written = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string before = random_folder(random);
        const auto entries = entries_of(before);
        const writer::Folder folder{static_cast<std::int64_t>(before.size()), entries};
        const std::size_t count = entries.size();
        std::vector<std::int32_t> deleted;
        for (std::size_t i = 0; i < count; ++i) {
            if (random() % 3 == 0) deleted.push_back(static_cast<std::int32_t>(i + 1));
        }
        const std::string added = std::string(1 + random() % 50, 'n');
        const std::vector<writer::Input> inputs = {{"in/NEW.D", static_cast<std::int64_t>(added.size())}};
        // A number from 1 to count. The max avoids a remainder by zero for a folder without
        // members, where the rename below becomes an empty plan and is skipped.
        const auto renamed = static_cast<std::int32_t>(1 + random() % std::max<std::size_t>(count, 1));
        // The four plans start from the same bytes and do not build on one another. gone lists the
        // entry numbers that must be missing afterwards.
        const struct {
            std::string what;
            writer::Plan plan;
            std::vector<std::int32_t> gone;
        } edits[] = {
            {"delete", writer::plan_delete(folder, deleted), deleted},
            {"add", writer::plan_add(folder, inputs, {}), {}},
            {"rename", count ? writer::plan_rename(folder, renamed, "NEW.D") : writer::Plan{}, {}},
            {"compact", writer::plan_compact(folder), {}},
        };
        for (const auto& edit : edits) {
            if (edit.plan.refused() || edit.plan.pieces.empty()) continue;
            SCOPED_TRACE(edit.what + ", round " + std::to_string(round));
            ++written;
            const std::string after = apply(edit.plan, before, {added});
            const auto now = entries_of(after);
            ASSERT_EQ(now.size(), count - edit.gone.size() + (edit.what == "add" ? 1 : 0));
            // Compares header bytes 20 to 33 and 36 to 63, leaving out the count between them,
            // which adding and deleting change.
            EXPECT_EQ(after.substr(20, 14), before.substr(20, 14));
            EXPECT_EQ(after.substr(36, 28), before.substr(36, 28));
            std::size_t kept = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const auto number = static_cast<std::int32_t>(i + 1);
                if (std::ranges::find(edit.gone, number) != edit.gone.end()) continue;
                // Members that stay keep their order and close the gaps: when 2 of 3 is deleted,
                // old entry 3 is compared with new entry 2.
                const auto now_number = static_cast<std::int32_t>(++kept);
                EXPECT_EQ(extracted(after, now[kept - 1]), extracted(before, entries[i])) << "member " << number;
                std::string expected_entry = unplaced(before, number);
                if (edit.what == "rename" && number == renamed) expected_entry.replace(0, 12, with_zeros("NEW.D"));
                EXPECT_EQ(unplaced(after, now_number), expected_entry) << "member " << number;
            }
            if (edit.what == "add") {
                EXPECT_EQ(extracted(after, now.back()), added);
            }
            if (edit.what == "rename") {
                // The name field has a fixed width, so a rename has no reason to move or resize
                // anything.
                EXPECT_EQ(after.size(), before.size());
            }
        }
    }
    // Skipped plans check nothing. This bound, more than one written edit per round on average,
    // keeps the test from passing because nearly everything was skipped.
    EXPECT_GT(written, 3000);
}

}  // namespace
