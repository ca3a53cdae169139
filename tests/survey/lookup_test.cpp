/*
 * Checks how stored names map to the files extraction makes on POSIX and on Windows. One group of
 * tests builds a folder file, surveys it, and reads the problems or looks names up in the result.
 * The other hands entry fields or a bare name straight to the lookup functions, with no folder
 * file. The expected values differ by platform where case, trailing dots and blanks, or refused
 * names decide which members share a file.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "folder/memory_source.hpp"
#include "support.hpp"
#include "survey/lookup.hpp"
#include "survey/survey.hpp"

namespace {

using folder::Platform;

// A kind and the number of the other member it names.
using Told = std::pair<std::string, std::int32_t>;

// The source and reader end with this call, and callers may pass a temporary string, so what the
// tests read from the Survey must not point into them.
survey::Survey surveyed(const std::string& bytes, Platform platform)
{
    folder::MemorySource source(std::as_bytes(std::span(bytes)));
    folder::Reader reader(source);
    return survey::survey(reader, source.size(), {}, {}, platform);
}

// The order matters, as the tests below expect positions in this list. It holds pairs that differ
// by case, by a trailing dot, and by case outside ASCII (82 and 90 are one letter in code page
// 437), then two names only Windows refuses.
const std::vector<std::string> names = {"DUP.DAT", "dup.dat", "B.TXT.", "B.TXT", "\x82.TXT", "\x90.TXT", "CON", "A<B"};

std::string folder_of_names()
{
    test::FolderBuilder builder;
    for (const std::string& name : names) builder.member(name, "x");
    return builder.bytes();
}

TEST(SurveyLayer, DuplicatesAreTheFilesThatEachSystemsExtractionWritesAsOne)
{
    // One list of problems for each member, in order. The number counts members from 1, with 0
    // where no other member is involved: on Windows the fourth name, B.TXT, names member 3,
    // B.TXT., because the trailing dot is lost there.
    const struct {
        Platform platform;
        std::vector<std::vector<Told>> problems;
    } cases[] = {
        {Platform::posix,
         {{}, {{"duplicate_name_but_case", 1}}, {{"not_8_3", 0}}, {}, {}, {{"duplicate_name_but_case", 5}}, {}, {}}},
        {Platform::windows,
         {{},
          {{"duplicate_name_but_case", 1}},
          {},
          {{"duplicate_name", 3}},
          {},
          {{"duplicate_name_but_case", 5}},
          {{"refused_name", 0}},
          {{"refused_name", 0}}}},
    };
    const std::string bytes = folder_of_names();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform == Platform::posix ? "POSIX" : "Windows");
        const survey::Survey judged = surveyed(bytes, c.platform);
        ASSERT_EQ(judged.members.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::vector<Told> told;
            for (const survey::Problem& problem : judged.members[i].problems) told.emplace_back(problem.kind, problem.other);
            EXPECT_EQ(told, c.problems[i]) << names[i];
        }
    }
}

// Full directories of names drawn from a few letters, so that most names
// recur, in several cases, against a plain map of the latest member by name.
TEST(SurveyLayer, EachDuplicateNamesTheLatestEarlierMemberOfItsFile)
{
    // The first set allows just 510 names of one to eight letters, so repeats are dense; the last
    // has 16 letters, and its longer names seldom recur.
    for (const std::string& letters : {std::string("Aa"), std::string("AaBb\x82\x90"), std::string("ABCDEFGHabcdefgh")}) {
        SCOPED_TRACE(letters);
        // A fixed seed, with plain remainders in place of a library distribution, draws the same
        // names on each run.
        std::mt19937 random(static_cast<unsigned>(letters.size()));
        test::FolderBuilder builder;
        std::vector<std::string> stored;
        // 32767 is the largest count the signed 16-bit field can hold.
        for (int i = 0; i < 32767; ++i) {
            std::string name;
            const int length = 1 + static_cast<int>(random() % 8);
            for (int j = 0; j < length; ++j) name += letters[random() % letters.size()];
            stored.push_back(name + ".X");
            // Entries without data keep the file at its header and directory. The names have at
            // most ten bytes, so the 12-byte field cuts none of them.
            builder.entry(stored.back(), 0, 0);
        }
        const survey::Survey judged = surveyed(builder.bytes(), Platform::posix);
        ASSERT_EQ(judged.members.size(), stored.size());
        std::map<std::string, std::int32_t> last_by_name;
        std::map<std::string, std::int32_t> last_by_folded;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            std::vector<Told> expected;
            // A name not met before gives 0 from the map, which cannot be confused with a member,
            // as those count from 1.
            const std::int32_t same = last_by_name[stored[i]];
            const std::int32_t same_but_case = last_by_folded[survey::windows_folded(stored[i])];
            if (same != 0) expected.emplace_back("duplicate_name", same);
            // The second problem is told only if it names another member. After A.X, a.X, A.X, the
            // third member names 1 as its duplicate and 2 as its duplicate but for case; a fourth,
            // A.X again, finds 3 in both maps and names it once.
            if (same_but_case != 0 && same_but_case != same) expected.emplace_back("duplicate_name_but_case", same_but_case);
            // Stored after both lookups, or each member would find itself.
            last_by_name[stored[i]] = last_by_folded[survey::windows_folded(stored[i])] = static_cast<std::int32_t>(i + 1);
            std::vector<Told> told;
            for (const survey::Problem& problem : judged.members[i].problems) {
                // The maps foresee duplicates alone, so this other kind is left out of the
                // comparison.
                if (problem.kind != "not_8_3") told.emplace_back(problem.kind, problem.other);
            }
            ASSERT_EQ(told, expected) << "member " << i + 1;
        }
    }
}

TEST(SurveyLayer, ANameMeansTheLastMemberExtractionWritesToItsFile)
{
    constexpr std::optional<std::size_t> none;
    // These are positions counted from 0, unlike the numbers in the problems. Dup.dat matches no
    // POSIX file exactly, but on Windows it means the later of the two spellings, position 1. CON
    // has no position on Windows, where it is refused.
    const struct {
        std::string wanted;
        std::optional<std::size_t> posix, windows;
    } cases[] = {
        {"DUP.DAT", 0, 1}, {"dup.dat", 1, 1}, {"Dup.dat", none, 1}, {"B.TXT", 3, 3}, {"B.TXT.", 2, 3},
        {"B.TXT ", none, 3}, {"\x90.TXT", 5, 5}, {"\x82.TXT", 4, 5}, {"CON", 6, none}, {"A<B", 7, none},
        {"", none, none},
    };
    const std::string bytes = folder_of_names();
    const survey::OutputNames posix(surveyed(bytes, Platform::posix));
    const survey::OutputNames windows(surveyed(bytes, Platform::windows));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(posix.find(c.wanted), c.posix);
        EXPECT_EQ(windows.find(c.wanted), c.windows);
    }
}

// What a writer holding only the entries' fields asks: vff -d writes it.
TEST(SurveyLayer, AnEntryIsExtractedWhereItsNameIsTakenAndKelpoReachesItsBytes)
{
    // Offset plus length may reach 2147483647 but not pass it: 2147483646 with 1 byte is
    // extracted, with 2 it is not. A length of zero or less reads nothing, so even offset -1 does
    // no harm then.
    const struct {
        folder::EntryFields entry;
        bool posix, windows;
    } cases[] = {
        {{"A.TXT", 100, 5}, true, true},
        {{"CON", 100, 5}, true, false},
        {{"A*B", 100, 5}, false, false},
        {{"NEG", -1, 1}, false, false},
        {{"NEG", -1, 0}, true, true},
        {{"EDGE", 2147483646, 1}, true, true},
        {{"EDGE", 2147483646, 2}, false, false},
        {{"EDGE", 2147483647, -5}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.name + " at " + std::to_string(c.entry.data_offset));
        EXPECT_EQ(survey::is_extracted(c.entry, Platform::posix), c.posix);
        EXPECT_EQ(survey::is_extracted(c.entry, Platform::windows), c.windows);
    }
}

// A writer's choice among the entries one name means: the one on disk
// after vff -d.
TEST(SurveyLayer, OfSeveralEntriesOfANameTheOneLeftInItsFileIsTheLastExtracted)
{
    const std::vector<folder::EntryFields> entries = {
        {"B.TXT", 100, 1}, {"b.txt", 101, 1}, {"B.TXT", -1, 1}, {"B.TXT", 2147483646, 2}, {"CON", 100, 1}};
    // Results are positions in entries, not in matches. Entries 2 and 3 cannot be extracted, so
    // {0, 2} gives 0. Where no match can be, the last one is returned: {2, 3} gives 3, and CON
    // alone gives 4 even on Windows.
    const struct {
        std::vector<std::size_t> matches;
        std::size_t posix, windows;
    } cases[] = {
        {{0, 1, 2, 3}, 1, 1},
        {{0, 2}, 0, 0},
        {{2, 3}, 3, 3},
        {{0, 4}, 4, 0},
        {{4}, 4, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(survey::member_left_in_file(entries, c.matches, Platform::posix), c.posix);
        EXPECT_EQ(survey::member_left_in_file(entries, c.matches, Platform::windows), c.windows);
    }
}

// A name means its own file first; a refused name, which makes no file,
// means the entries stored as it is first, so that a user mends that one.
TEST(SurveyLayer, ANameMeansItsOwnFileFirstRefusedOrNot)
{
    const std::vector<folder::EntryFields> entries = {
        {".HIDDEN", 100, 1}, {".HIDDEN ", 101, 1}, {".hidden", 102, 1}, {"A.TXT", 103, 1}, {"a.txt", 104, 1}};
    // On POSIX .HIDDEN keeps entries 0 and 1, which differ by a trailing blank, and drops the
    // lower-case one. a.TXT equals neither stored spelling, so both candidates stay. Windows
    // ignores case and keeps every match in these cases.
    const struct {
        std::string wanted;
        std::vector<std::size_t> matches, posix, windows;
    } cases[] = {
        {".HIDDEN", {0, 1, 2}, {0, 1}, {0, 1, 2}},
        {".hidden", {0, 1, 2}, {2}, {0, 1, 2}},
        {"A.TXT", {3, 4}, {3}, {3, 4}},
        {"a.TXT", {3, 4}, {3, 4}, {3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(survey::same_file_matches(entries, c.matches, c.wanted, Platform::posix), c.posix);
        EXPECT_EQ(survey::same_file_matches(entries, c.matches, c.wanted, Platform::windows), c.windows);
    }
}

TEST(SurveyLayer, OneKeyForTheNamesThatAreOneFileSomewhere)
{
    // The key drops trailing dots and blanks and raises letters by code page 437, so 82 becomes
    // 90, while E1 has no capital there and stays. A name of dots alone leaves an empty key, and a
    // refused name such as A*B still gets one.
    const struct {
        std::string stored, key;
    } cases[] = {
        {"b.txt. . ", "B.TXT"},  {"B.TXT", "B.TXT"},   {"\x82\x87\x81\xE5\xED.x", "\x90\x80\x9A\xE4\xE8.X"},
        {"\xE1.TXT", "\xE1.TXT"}, {"...", ""},         {"A*B ", "A*B"},
    };
    for (const auto& c : cases) EXPECT_EQ(survey::member_key(c.stored), c.key) << c.stored;
}

}  // namespace
