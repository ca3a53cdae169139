// libvff's view of a folder file's problems, names and output, which must be
// vff's own: the same problems on the same members, the same member behind a
// file name, the same limits.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "../support.hpp"
#include "vff.h"

namespace {

// One problem as both vff --json and libvff tell it.
struct Told {
    std::string severity;
    std::string kind;
    std::int32_t other;  // 0-based, -1 for none (vff's JSON leaves it out)
    // Compares all three fields, so EXPECT_EQ on two vectors of Told also checks the order in
    // which problems are told.
    bool operator==(const Told&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a failed comparison as words
// instead of raw bytes.
void PrintTo(const Told& told, std::ostream* out)
{
    *out << told.severity << " " << told.kind << " " << told.other;
}

// The words must be the ones vff writes in its JSON, because the same expected Told is compared
// with the library's answer and with the listing.
const char* severity_word(vff_severity severity)
{
    // Without a default case a compiler can warn when an enumerator is added; a value outside the
    // three falls through to "?", which matches no expected word.
    switch (severity) {
    case VFF_SEVERITY_ERROR: return "error";
    case VFF_SEVERITY_WARNING: return "warning";
    case VFF_SEVERITY_NOTE: return "note";
    }
    return "?";
}

// Keeps one folder file on disk and one handle on it, so that the library and the vff program are
// asked about the same bytes.
class Survey : public testing::Test {
protected:
    // The body runs before the members are destroyed, so the handle is closed while dir_ still
    // exists. A test that opened nothing closes a null handle.
    ~Survey() override { vff_close(folder_); }

    vff_error open(const std::string& bytes, std::uint32_t flags = 0)
    {
        // The exchange clears folder_ before anything else can fail, so the destructor cannot
        // close the old handle a second time if writing the file throws.
        vff_close(std::exchange(folder_, nullptr));
        test::write_file(path(), bytes);
        return vff_open_path_with(path().c_str(), flags, &folder_, nullptr);
    }

    // listed() and the extraction run pass the name f.tv1 literally, so it has to change there too
    // if it changes here.
    std::string path() const { return dir_ / "f.tv1"; }

    // Also takes VFF_WHOLE_FOLDER, for the problems that belong to no single member. An index past
    // the last member has a count of 0 and so gives an empty vector.
    std::vector<Told> problems(std::uint32_t index) const
    {
        std::vector<Told> told;
        for (std::uint32_t i = 0; i < vff_problem_count(folder_, index); ++i) {
            vff_problem problem;
            EXPECT_EQ(vff_problem_at(folder_, index, i, &problem), VFF_OK);
            EXPECT_NE(problem.text[0], '\0');
            told.push_back({severity_word(problem.severity), problem.kind, problem.other});
        }
        return told;
    }

    // Each problem's text as libvff and vff's JSON give it, member by member.
    std::vector<std::vector<std::string>> texts() const
    {
        // A member without problems still gets an empty vector, which keeps position i equal to
        // member i and lets the result be compared whole with json_texts().
        std::vector<std::vector<std::string>> all;
        for (std::uint32_t index = 0; index < vff_count(folder_); ++index) {
            all.emplace_back();
            for (std::uint32_t i = 0; i < vff_problem_count(folder_, index); ++i) {
                vff_problem problem;
                vff_problem_at(folder_, index, i, &problem);
                all.back().emplace_back(problem.text);
            }
        }
        return all;
    }

    nlohmann::json listed() const
    {
        // Runs in dir_, so the relative name means the file that open() wrote last. Output that is
        // not JSON makes parse throw, which fails the test.
        const test::Result listing = test::run_binary(VFF_BINARY, dir_.path(), {"-l", "--json", "f.tv1"});
        return nlohmann::json::parse(listing.out);
    }

    test::TempDir dir_;
    vff_folder* folder_ = nullptr;
};

// What vff -l --json tells of each member: kinds and texts.
std::vector<std::vector<std::string>> json_texts(const nlohmann::json& listing)
{
    std::vector<std::vector<std::string>> all;
    // Both lookups go through const references, where operator[] needs the key to exist: the
    // listing has to carry "problems" for each member, if only as an empty array.
    for (const auto& member : listing["members"]) {
        all.emplace_back();
        for (const auto& problem : member["problems"]) all.back().push_back(problem["text"]);
    }
    return all;
}

// Returns the older one-word view of a member's problems; on a failed call the EXPECT reports it.
std::uint32_t bits(const vff_folder* folder, std::uint32_t index)
{
    std::uint32_t problems = 0;
    EXPECT_EQ(vff_problems(folder, index, &problems), VFF_OK);
    return problems;
}

// Two views are held against each other. The duplicate bit marks the earlier member, whose name a
// later one takes, ignoring case; the told problem sits on the later member and points back
// through other. So member 2 has the bit and no problem, while member 3 has the problem with other
// 2 and no bit.
TEST_F(Survey, EveryMemberHasVffsProblemsAndThe11BitsKeepTheirMeaning)
{
    struct Case {
        std::string name;
        std::int32_t offset, length;
        std::vector<Told> problems;
        std::uint32_t bits;
    };
    // The first data byte: a 64-byte header and nine 32-byte entries make 352. The 9 is the number
    // of cases below, so adding a case means changing it, or the offsets point into the directory.
    constexpr std::int32_t data = 64 + 32 * 9;
    // With eight data bytes the file is 360 bytes long. CUT starts at 356 and wants 9 bytes, so it
    // runs 5 past the end, and its first byte is also member 4's. FAR has two offsets within the
    // bound and two beyond it; its bits say both bound and past end, its told problems only
    // bad_record_number.
    const std::vector<Case> cases = {
        {"DUP.DAT", data, 1, {}, VFF_PROBLEM_DUPLICATE_NAME},
        {"dup.dat", data + 1, 1, {{"warning", "duplicate_name_but_case", 0}}, VFF_PROBLEM_DUPLICATE_NAME},
        {"X.DAT", data + 2, 1, {}, VFF_PROBLEM_DUPLICATE_NAME},
        {"X.DAT ", data + 3, 1, {{"warning", "duplicate_name", 2}}, 0},
        {"DUP.DAT", data + 4, 1, {{"warning", "duplicate_name", 0}, {"warning", "duplicate_name_but_case", 1}}, 0},
        // Left out by extraction, so a duplicate of nothing.
        {"X.DAT", -1, 1, {{"error", "bad_record_number", -1}}, VFF_PROBLEM_OFFSET_BOUND},
        {"A*B", data, 0, {{"error", "refused_name", -1}}, VFF_PROBLEM_REFUSED_NAME},
        {"FAR", VFF_MAX_OFFSET - 1, 4, {{"error", "bad_record_number", -1}},
         VFF_PROBLEM_OFFSET_BOUND | VFF_PROBLEM_PAST_END},
        {"CUT", data + 4, 9, {{"warning", "data_past_end", -1}, {"note", "overlap", 4}}, VFF_PROBLEM_PAST_END},
    };
    test::FolderBuilder builder;
    for (const Case& c : cases) builder.entry(c.name, c.offset, c.length);
    // entry() only describes data, so the eight bytes the offsets refer to are appended by hand.
    ASSERT_EQ(open(builder.bytes() + "abcdefgh"), VFF_OK);
    ASSERT_EQ(vff_count(folder_), cases.size());
    for (std::uint32_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name + " at " + std::to_string(i));
        EXPECT_EQ(problems(i), cases[i].problems);
        EXPECT_EQ(bits(folder_, i), cases[i].bits);
    }
    // vff's listing tells the same problems in the same words.
    const nlohmann::json listing = listed();
    EXPECT_EQ(json_texts(listing), texts());
    for (std::uint32_t i = 0; i < cases.size(); ++i) {
        const auto& json = listing["members"][i]["problems"];
        // Stops the test on a size mismatch, since the loop below indexes the expected problems
        // with the listing's count.
        ASSERT_EQ(json.size(), cases[i].problems.size());
        for (std::size_t p = 0; p < json.size(); ++p) {
            EXPECT_EQ(json[p]["severity"], cases[i].problems[p].severity);
            EXPECT_EQ(json[p]["kind"], cases[i].problems[p].kind);
        }
    }
    EXPECT_EQ(vff_problem_count(folder_, VFF_WHOLE_FOLDER), 0u);
    // An index one past the last member counts 0 problems; a count has no way to return an error.
    EXPECT_EQ(vff_problem_count(folder_, static_cast<std::uint32_t>(cases.size())), 0u);
    vff_problem problem;
    // Member 0 has no problem, so even problem 0 is out of range; member 1 does have one, so the
    // next call fails for its null output alone.
    EXPECT_EQ(vff_problem_at(folder_, 0, 0, &problem), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_problem_at(folder_, 1, 0, nullptr), VFF_ERROR_ARGUMENT);
}

// The member a name means, as vff -d leaves it in the file of that name;
// vff_find keeps its 1.1 answer beside it.
TEST_F(Survey, ANameMeansTheMemberWhoseBytesExtractionLeavesInItsFile)
{
    // Each one-byte member holds its index plus 1 as a digit, so the byte found in a file tells
    // which member wrote it. Entry 5 has a negative offset and no data, which is why the digit 6
    // is absent.
    ASSERT_EQ(open(test::FolderBuilder()
                       .member("DUP.DAT", "1")
                       .member("dup.dat", "2")
                       .member("X.DAT", "3")
                       .member("X.DAT", "4")
                       .member("B.TXT", "5")
                       .entry("B.TXT", -5, 1)
                       .member("C.TXT  ", "7")
                       .member("A:B", "8")
                       .bytes()),
              VFF_OK);
    struct Case {
        const char* name;
        vff_error output_error;
        std::uint32_t output;  // 99: none
        std::uint32_t found;   // vff_find's, 99: none
    };
    // The output lookup wants the file's exact name, the older one ignores ASCII case and takes
    // the last match: DUP.DAT gives 0 and 1. For B.TXT the older one answers 5, though extraction
    // leaves that member out and the file holds member 4's byte.
    const std::vector<Case> cases = {
        {"DUP.DAT", VFF_OK, 0, 1},
        {"dup.dat", VFF_OK, 1, 1},
        {"Dup.Dat", VFF_ERROR_NOT_FOUND, 99, 1},
        {"X.DAT", VFF_OK, 3, 3},
        {"x.dat", VFF_ERROR_NOT_FOUND, 99, 3},
        {"B.TXT", VFF_OK, 4, 5},
        {"C.TXT", VFF_OK, 6, 6},
        {"C.TXT  ", VFF_ERROR_NOT_FOUND, 99, 6},
        {"A:B", VFF_ERROR_NOT_FOUND, 99, 99},
        {"\xFF", VFF_ERROR_NOT_FOUND, 99, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from 99 shows that a lookup that finds nothing leaves the index untouched.
        std::uint32_t index = 99;
        EXPECT_EQ(vff_find_output(folder_, c.name, &index), c.output_error);
        EXPECT_EQ(index, c.output);
        index = 99;
        EXPECT_EQ(vff_find(folder_, c.name, &index), c.found == 99 ? VFF_ERROR_NOT_FOUND : VFF_OK);
        EXPECT_EQ(index, c.found);
    }
    // The two zeros are member 5, whose offset is negative, and member 7, whose name is refused.
    const std::vector<int> extracted = {1, 1, 1, 1, 1, 0, 1, 0};
    for (std::uint32_t i = 0; i < extracted.size(); ++i) EXPECT_EQ(vff_is_extracted(folder_, i), extracted[i]) << i;
    // vff -d's files hold those members' bytes.
    const test::Result extraction = test::run_binary(VFF_BINARY, dir_.path(), {"-d", "out", "f.tv1"});
    // Status 2 comes with the two members left out; the other files must exist all the same, as
    // the loop reads them. DUP.DAT and dup.dat have to be separate files, so the temporary
    // directory needs a case-sensitive file system.
    EXPECT_EQ(extraction.status, 2);
    for (const Case& c : cases) {
        if (c.output_error != VFF_OK) continue;
        vff_entry entry;
        ASSERT_EQ(vff_entry_at(folder_, c.output, &entry), VFF_OK);
        std::string bytes(1, '\0');
        ASSERT_EQ(vff_read(folder_, c.output, 0, bytes.data(), 1, nullptr), VFF_OK);
        EXPECT_EQ(test::read_file(dir_ / "out" / c.name), bytes) << c.name;
    }
}

TEST_F(Survey, ACutDirectoryKeepsTheEntriesExtractionReadsWhenAsked)
{
    // Three entries; the file ends 3 bytes into the second, in its name.
    const std::string whole = test::FolderBuilder().entry("A.TXT", 0, 4).entry("B.TXT", 0, 4).entry("C", 0, 1).bytes();
    // 99 bytes: the header, the whole first entry and the three characters "B.T" of the second.
    const std::string cut = whole.substr(0, 64 + 32 + 3);
    ASSERT_EQ(open(cut), VFF_ERROR_TRUNCATED);
    ASSERT_EQ(open(cut, VFF_OPEN_CUT_DIRECTORY), VFF_OK);
    // The third entry has no byte in the file and is not counted; the second is kept, with its
    // missing bytes read as zeros, hence the short name and the length 0.
    ASSERT_EQ(vff_count(folder_), 2u);
    EXPECT_EQ(problems(VFF_WHOLE_FOLDER), (std::vector<Told>{{"error", "directory_past_end", -1}}));
    std::vector<vff_entry> entries(2);
    ASSERT_EQ(vff_entries_at(folder_, 0, 2, entries.data()), VFF_OK);
    EXPECT_EQ(std::string(entries[0].name), "A.TXT");
    EXPECT_EQ(std::string(entries[1].name), "B.T");
    EXPECT_EQ(entries[1].data_length, 0);
    // Entries 1 and 2 are asked for and only 0 and 1 exist. The next call asks for none, starting
    // at the end, which is allowed even with a null array.
    EXPECT_EQ(vff_entries_at(folder_, 1, 2, entries.data()), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_entries_at(folder_, 2, 0, nullptr), VFF_OK);
    EXPECT_EQ(json_texts(listed()), texts());
    EXPECT_EQ(listed()["problems"][0]["kind"], "directory_past_end");
    std::uint32_t index = 0;
    EXPECT_EQ(vff_find_output(folder_, "B.T", &index), VFF_OK);
    EXPECT_EQ(index, 1u);
    // The next open writes to folder_, so the old handle must be closed first. The value 2 is not
    // an accepted flag and is refused as an argument.
    vff_close(std::exchange(folder_, nullptr));
    EXPECT_EQ(vff_open_path_with(path().c_str(), 2, &folder_, nullptr), VFF_ERROR_ARGUMENT);
}

TEST_F(Survey, TheOutputLimitsAreVffs)
{
    struct Case {
        const char* what;
        test::FolderBuilder folder;
        std::vector<std::uint32_t> indices;  // empty: every member extraction writes
        vff_output output;
        std::string causes;
    };
    const std::string bytes(100, 'x');
    // The size of the files with three entries and one 100-byte member: 260 bytes. An entry from 0
    // with this length covers the whole file, directory included.
    const std::int32_t length = 64 + 32 * 3 + 100;
    // Shared bytes are those written beyond the first time. A writes 100, B and C 260 each: 620 in
    // all from 260 different bytes, so 360 are shared, more than the file's 260. In the last case
    // A and B each want 2147482647 bytes past the end; these count as zeros and not as shared,
    // though the ranges coincide.
    const std::vector<Case> cases = {
        {"within, a refused name's data not counted",
         test::FolderBuilder().member("A", bytes).entry("B", 160, 10).entry("A*", 0, length), {}, {10, 0}, ""},
        {"a refused name asked for makes nothing",
         test::FolderBuilder().member("A", bytes).entry("B", 160, 10).entry("A*", 0, length), {0, 2}, {0, 0}, ""},
        {"shared past the length", test::FolderBuilder().member("A", bytes).entry("B", 0, length).entry("C", 0, length),
         {}, {360, 0},
         "its members share data: 360 bytes would be written more than once, more than the folder file's own 260 "
         "bytes"},
        {"the same, one member asked",
         test::FolderBuilder().member("A", bytes).entry("B", 0, length).entry("C", 0, length), {1}, {0, 0}, ""},
        {"zeros past the limit",
         test::FolderBuilder().entry("A", 1000, INT32_MAX - 1000).entry("B", 1000, INT32_MAX - 1000).entry("C", 0, 1),
         {}, {0, 2 * std::uint64_t{INT32_MAX - 1000}},
         "its members run past the end of the file: 4294965294 bytes of zeros would be written, more than "
         "2147483648 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(open(c.folder.bytes()), VFF_OK);
        // Values no case expects, so a call that failed to fill them would show. The numbers are
        // checked on refusal too, and the text must become empty on success.
        vff_output output{99, 99};
        char text[400] = "unchanged";
        // An empty list is passed as null with a count of 0, which asks about all the members
        // extraction writes.
        const vff_error error = vff_output_check(folder_, c.indices.empty() ? nullptr : c.indices.data(),
                                                 static_cast<std::uint32_t>(c.indices.size()), &output, text,
                                                 sizeof text);
        EXPECT_EQ(error, c.causes.empty() ? VFF_OK : VFF_ERROR_REFUSED);
        EXPECT_EQ(text, c.causes);
        EXPECT_EQ(output.shared, c.output.shared);
        EXPECT_EQ(output.zeros, c.output.zeros);
    }
}

TEST_F(Survey, AMembersExtentIsWhereItsBytesLie)
{
    // A file of 64 + 32 * 3 + 5 bytes.
    ASSERT_EQ(open(test::FolderBuilder().entry("CUT", 160, 10).entry("NEG", -1, 5).entry("FAR", VFF_MAX_OFFSET - 1, 4)
                       .bytes() + "abcde"),
              VFF_OK);
    struct Case {
        std::uint32_t index, position, size;
        vff_error error;
        std::uint64_t offset;
        std::uint32_t in_file;
    };
    // The file is 165 bytes long. CUT from position 2 starts at 162 and finds 3 of its 5 bytes;
    // from position 6 it starts at 166, past the end, and finds none. An argument error leaves
    // both outputs at 99, while an offset error still sets them.
    const std::vector<Case> cases = {
        {0, 0, 10, VFF_OK, 160, 5},
        {0, 2, 5, VFF_OK, 162, 3},
        {0, 6, 4, VFF_OK, 166, 0},
        {0, 0, 0, VFF_OK, 160, 0},
        {0, 5, 6, VFF_ERROR_ARGUMENT, 99, 99},
        {1, 0, 1, VFF_ERROR_OFFSET_BOUND, 0, 0},
        {2, 0, 2, VFF_OK, VFF_MAX_OFFSET - 1, 0},
        {2, 1, 2, VFF_ERROR_OFFSET_BOUND, VFF_MAX_OFFSET, 0},
        {3, 0, 0, VFF_ERROR_ARGUMENT, 99, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " from " + std::to_string(c.position));
        std::uint64_t offset = 99;
        std::uint32_t in_file = 99;
        EXPECT_EQ(vff_extent(folder_, c.index, c.position, c.size, &offset, &in_file), c.error);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(in_file, c.in_file);
    }
}

}  // namespace
