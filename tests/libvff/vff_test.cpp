// libvff through its C interface, over a file and over callbacks reading
// memory: every case runs both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../support.hpp"
#include "kelpo_support.hpp"
#include "memory_input.hpp"
#include "vff.h"

namespace {

enum class Input { path, memory };

// GoogleTest appends this to the test's name, so the two words must differ and hold only letters,
// digits or underscores.
std::string name_of(const testing::TestParamInfo<Input>& info)
{
    return info.param == Input::path ? "path" : "memory";
}

void PrintTo(Input input, std::ostream* out)
{
    *out << (input == Input::path ? "path" : "memory");
}

// Runs each TEST_P twice, once per Input, with the same expectations; only open() knows which way
// the bytes travel.
class Vff : public testing::TestWithParam<Input> {
protected:
    // Closes the handle before memory_ and dir_ are destroyed, as members go after the
    // destructor's body; a memory handle reads through memory_ for as long as it is open.
    ~Vff() override { vff_close(folder_); }

    vff_error open(std::string bytes)
    {
        // The old handle must go before memory_.bytes is replaced below, since it reads from that
        // same string.
        vff_close(std::exchange(folder_, nullptr));
        if (GetParam() == Input::path) {
            const auto path = dir_ / "folder.tv1";
            test::write_file(path, bytes);
            return vff_open_path(path.c_str(), &folder_, &system_error_);
        }
        memory_.bytes = std::move(bytes);
        // Only the address of memory_ is handed over as context, so the bytes have to live in the
        // fixture and not in this function.
        const vff_input input{&memory_, memory_size, memory_read};
        return vff_open_input(&input, &folder_, &system_error_);
    }

    vff_entry entry(std::uint32_t index)
    {
        vff_entry entry;
        EXPECT_EQ(vff_entry_at(folder_, index, &entry), VFF_OK);
        return entry;
    }

    // Member `index` whole, or from `position` for `size` bytes.
    std::string member(std::uint32_t index)
    {
        // An entry may hold a negative length, which as an unsigned size would ask for billions of
        // bytes; it is read as empty instead.
        return read(index, 0, static_cast<std::uint32_t>(std::max(entry(index).data_length, 0)));
    }

    std::string read(std::uint32_t index, std::uint32_t position, std::uint32_t size, vff_error expected = VFF_OK)
    {
        // Filled with 0xAA so that a byte the library did not write can be told from one it set to
        // zero. Callers see the buffer after a failed read too.
        std::string bytes(size, '\xAA');
        EXPECT_EQ(vff_read(folder_, index, position, bytes.data(), size, &system_error_), expected);
        return bytes;
    }

    test::TempDir dir_;
    Memory memory_;
    vff_folder* folder_ = nullptr;
    // Starts at -1, so a test that expects 0 also proves that the call stored something.
    std::int32_t system_error_ = -1;
};

INSTANTIATE_TEST_SUITE_P(Inputs, Vff, testing::Values(Input::path, Input::memory), name_of);

// Lowest byte first, as the entries store numbers: 1000 becomes E8 03 00 00. The cast to unsigned
// comes before the shift so that a negative value shifts as its two's complement bits: -5 gives FB
// FF FF FF.
std::string int32_bytes(std::int32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
    return bytes;
}

// An entry's 32 bytes with something in every byte the format leaves alone.
std::string raw_entry(const std::string& name_field, std::int32_t offset, std::int32_t length)
{
    // The name is padded with zeros to 12 bytes, then come 4 filler bytes, the offset at byte 16,
    // the length at 20 and 8 more filler bytes: 32 in all. A name longer than 12 bytes would be
    // cut here.
    std::string raw = name_field;
    raw.resize(12, '\0');
    return raw + "\x01\x02\x03\x04" + int32_bytes(offset) + int32_bytes(length) + "\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF";
}

struct EntryCase {
    std::string name_field;  // as stored, up to 12 bytes
    std::string name;        // decoded
    std::string name_utf8;
};

TEST_P(Vff, GivesEveryFieldOfEveryEntry)
{
    // A zero byte ends a name, but trailing blanks stay part of it. Names with a zero inside are
    // built with an explicit length, as a plain literal would stop there. The sixth case covers
    // code page 437's symbols for control codes and high bytes.
    const std::vector<EntryCase> cases = {
        {"ABC.DAT", "ABC.DAT", "ABC.DAT"},
        {"ABCDEFGH.IJK", "ABCDEFGH.IJK", "ABCDEFGH.IJK"},
        {std::string("ABC\0DEF", 7), "ABC", "ABC"},
        {"A.DAT       ", "A.DAT       ", "A.DAT       "},
        {"lower.dat", "lower.dat", "lower.dat"},
        {"\x80\xE1\x01.\xDB\xFF", "\x80\xE1\x01.\xDB\xFF", "\u00C7\u00DF\u263A.\u2588\u00A0"},
        {std::string("\0ABC", 4), "", ""},
    };
    // The offsets and lengths differ from entry to entry, so a field taken from the wrong entry
    // shows. They point at no data: opening succeeds without looking at where the members lie.
    std::string bytes = test::header(static_cast<std::int16_t>(cases.size()));
    // A 32-byte entry whose every undefined byte holds something.
    bytes.replace(20, 14, "undefined-head");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The index is unsigned, so -5 + i wraps around and the cast brings it back: the lengths
        // run from -5 for the first entry to 1 for the seventh.
        bytes += raw_entry(cases[i].name_field, static_cast<std::int32_t>(1000 + i), static_cast<std::int32_t>(-5 + i));
    }
    ASSERT_EQ(open(bytes), VFF_OK);
    EXPECT_EQ(system_error_, 0);
    ASSERT_EQ(vff_count(folder_), cases.size());
    for (std::uint32_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const vff_entry e = entry(i);
        EXPECT_EQ(std::string(e.name, e.name_length), cases[i].name);
        // Holds only if the name is terminated and has no zero byte inside the counted length.
        EXPECT_EQ(std::strlen(e.name), e.name_length);
        EXPECT_EQ(std::string(e.name_utf8), cases[i].name_utf8);
        EXPECT_EQ(e.data_offset, static_cast<std::int32_t>(1000 + i));
        EXPECT_EQ(e.data_length, static_cast<std::int32_t>(-5 + i));
        // The raw bytes must come back exactly as stored, filler included, not rebuilt from the
        // decoded fields.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.raw), 32), bytes.substr(64 + 32 * i, 32));
    }
    vff_entry unchanged;
    EXPECT_EQ(vff_entry_at(folder_, static_cast<std::uint32_t>(cases.size()), &unchanged), VFF_ERROR_ARGUMENT);
}

TEST_P(Vff, ReadsMembersWholeAndInParts)
{
    // Large enough that the parts read below start and end well inside the member. 99999 is the
    // position of its last byte, and a read of 0 bytes is valid.
    const std::string data = test::pattern(100000);
    ASSERT_EQ(open(test::FolderBuilder().member("EMPTY", "").member("BIG.DAT", data).member("ONE", "x").bytes()), VFF_OK);
    EXPECT_EQ(member(0), "");
    EXPECT_EQ(member(1), data);
    EXPECT_EQ(member(2), "x");
    EXPECT_EQ(read(1, 0, 0), "");
    EXPECT_EQ(read(1, 99999, 1), data.substr(99999));
    EXPECT_EQ(read(1, 12345, 54321), data.substr(12345, 54321));
    EXPECT_EQ(system_error_, 0);
}

TEST_P(Vff, ReadsBytesPastTheEndOfTheFileAsZeros)
{
    std::string bytes = test::FolderBuilder().entry("PAST", 0, 0).entry("BEYOND", 1 << 30, 5).bytes();
    // The offset depends on the finished size, so both entries are built first and PAST is patched
    // afterwards. The replacement is as long as what it replaces, which leaves the size unchanged.
    const auto past_offset = static_cast<std::int32_t>(bytes.size()) - 3;
    bytes.replace(64 + 16, 8, int32_bytes(past_offset) + int32_bytes(10));
    ASSERT_EQ(open(bytes), VFF_OK);
    // PAST starts 3 bytes before the end and wants 10, so 7 zeros follow. Read from position 2, it
    // has one real byte left and then 3 zeros. BEYOND lies wholly past the end and reads as zeros,
    // without an error.
    EXPECT_EQ(member(0), bytes.substr(bytes.size() - 3) + std::string(7, '\0'));
    EXPECT_EQ(read(0, 2, 4), bytes.substr(bytes.size() - 1) + std::string(3, '\0'));
    EXPECT_EQ(member(1), std::string(5, '\0'));
}

struct BoundCase {
    const char* what;
    std::int32_t data_offset;
    std::int32_t data_length;
    std::uint32_t position;
    std::uint32_t size;
    std::uint32_t copied;  // bytes kelpo writes before it refuses one
    vff_error error;
};

TEST_P(Vff, RefusesMemberBytesOutsideTheOffsetBoundAsKelpoDoes)
{
    // The bound applies to each byte asked for, not to the whole member: 11 bytes from
    // VFF_MAX_OFFSET - 9 cross it with the last one, so 10 are copied before the error, while
    // positions 3 to 9 alone succeed. A negative offset refuses any byte, even where -5 + 6 is
    // positive; a read of 0 bytes asks for none and succeeds.
    const std::vector<BoundCase> cases = {
        {"ends on the last offset", VFF_MAX_OFFSET - 9, 10, 0, 10, 10, VFF_OK},
        {"one byte past it", VFF_MAX_OFFSET - 9, 11, 0, 11, 10, VFF_ERROR_OFFSET_BOUND},
        {"the part before it", VFF_MAX_OFFSET - 9, 11, 3, 7, 7, VFF_OK},
        {"only past it", VFF_MAX_OFFSET - 9, 20, 12, 4, 0, VFF_ERROR_OFFSET_BOUND},
        {"the largest offset and length", 2147483647, 2147483647, 0, 3, 0, VFF_ERROR_OFFSET_BOUND},
        {"a negative offset", -5, 10, 0, 10, 0, VFF_ERROR_OFFSET_BOUND},
        // kelpo stops at the member's first byte, so none is ever written.
        {"a negative offset, read where the sum is positive", -5, 10, 6, 2, 0, VFF_ERROR_OFFSET_BOUND},
        {"nothing read", -5, 10, 3, 0, 0, VFF_OK},
    };
    test::FolderBuilder builder;
    // The entries share one name, which does no harm because the reads go by index.
    for (const BoundCase& c : cases) builder.entry("M", c.data_offset, c.data_length);
    ASSERT_EQ(open(builder.bytes()), VFF_OK);
    for (std::uint32_t i = 0; i < cases.size(); ++i) {
        const BoundCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string bytes = read(i, c.position, c.size, c.error);
        // The copied bytes are zeros, as they lie past the end of this small file; those after
        // them must still be 0xAA, so the library touched nothing beyond the point of refusal.
        EXPECT_EQ(bytes, std::string(c.copied, '\0') + std::string(c.size - c.copied, '\xAA'));
        EXPECT_EQ(system_error_, 0);
    }
}

TEST_P(Vff, RefusesWhatIsNotAFolderFile)
{
    const std::string folder = test::FolderBuilder().member("A", "a").bytes();
    std::string lower_case = folder;
    lower_case[0] = 'v';
    // The magic is 20 bytes and compared with case. Too short, miscased or different text gives
    // the same error, with no system error, since reading itself worked.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"shorter than the magic", folder.substr(0, 19)},
        {"the magic in another case", lower_case},
        {"text", "Velkrune File Holder and more text that is long enough to hold a header and an entry"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(open(bytes), VFF_ERROR_NOT_FOLDER);
        EXPECT_EQ(folder_, nullptr);
        EXPECT_EQ(system_error_, 0);
    }
}

TEST_P(Vff, RefusesADirectoryThatRunsPastTheEnd)
{
    const std::string folder = test::FolderBuilder().entry("A", 0, 0).entry("B", 0, 0).bytes();
    // Once the magic matches, a missing directory byte is a truncated folder and not a foreign
    // file: one byte short of two entries is enough, as is a header that counts one entry with
    // none behind it.
    EXPECT_EQ(open(folder.substr(0, folder.size() - 1)), VFF_ERROR_TRUNCATED);
    EXPECT_EQ(folder_, nullptr);
    EXPECT_EQ(open(test::header(1)), VFF_ERROR_TRUNCATED);
    // The same bytes complete do open, so the missing byte alone caused the refusal.
    EXPECT_EQ(open(folder), VFF_OK);
}

TEST_P(Vff, CountsNoEntryForACountOfZeroOrLess)
{
    // The count is a signed 16-bit number; a negative one must mean no entries and not, read as
    // unsigned, up to 65535 of them.
    for (const std::int16_t count : {0, -1, -32768}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(open(test::header(count)), VFF_OK);
        EXPECT_EQ(vff_count(folder_), 0u);
    }
    // The magic alone: every byte after it reads as zero.
    ASSERT_EQ(open("Velkrune File Folder"), VFF_OK);
    EXPECT_EQ(vff_count(folder_), 0u);
}

// Names as extraction writes them (trailing blanks dropped), ASCII case
// ignored: of several, the member found is the one whose bytes the file of
// that name holds.
TEST_P(Vff, FindsTheMemberExtractionWritesUnderTheName)
{
    // Several members compete for one file name: 0 and 2 differ only in case, 5 and 6 only in a
    // trailing blank. In both pairs the later one must be found.
    ASSERT_EQ(open(test::FolderBuilder()
                       .member("A.DAT", "first")
                       .member("b.dat", "b")
                       .member("a.dat", "second")
                       .member("\x80.DAT", "c-cedilla")
                       .member("\x87.DAT", "small c-cedilla")
                       .member("T.TXT", "first")
                       .member("T.TXT ", "second")
                       .member("U.TXT   ", "only")
                       .member("C*.TXT", "refused")
                       .bytes()),
              VFF_OK);
    struct Case {
        const char* name;
        vff_error error;
        std::uint32_t index;
    };
    // A name is given in UTF-8 and matched against the decoded names, so a raw code page byte
    // finds nothing. Blanks at its end are dropped as well: "t.txt " finds member 6. Only ASCII
    // letters match across case, so bytes 0x80 and 0x87 stay two names.
    const std::vector<Case> cases = {
        {"A.DAT", VFF_OK, 2},
        {"a.DAT", VFF_OK, 2},
        {"B.DAT", VFF_OK, 1},
        {"\u00C7.dat", VFF_OK, 3},       // code page 437's 128
        {"\u00E7.DAT", VFF_OK, 4},       // 135: not the same letter but for ASCII case
        {"C.DAT", VFF_ERROR_NOT_FOUND, 99},
        {"A.DA", VFF_ERROR_NOT_FOUND, 99},
        {"", VFF_ERROR_NOT_FOUND, 99},
        {"\x80.DAT", VFF_ERROR_NOT_FOUND, 99},  // not UTF-8
        {"\u20AC.DAT", VFF_ERROR_NOT_FOUND, 99},  // no such character in the code page
        {"T.TXT", VFF_OK, 6},
        {"t.txt ", VFF_OK, 6},
        {"U.TXT", VFF_OK, 7},
        {"C*.TXT", VFF_ERROR_NOT_FOUND, 99},  // extraction writes no such file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays 99 where nothing is found, as the failing cases expect.
        std::uint32_t index = 99;
        EXPECT_EQ(vff_find(folder_, c.name, &index), c.error);
        EXPECT_EQ(index, c.index);
    }
    std::uint32_t index = 0;
    ASSERT_EQ(vff_find(folder_, "a.dat", &index), VFF_OK);
    EXPECT_EQ(member(index), "second");
}

TEST_P(Vff, TellsEachEntrysFileNameAndProblems)
{
    struct Case {
        std::string name_field;
        std::int32_t offset, length;
        const char* file_name;  // nullptr: refused
        std::uint32_t problems;
    };
    // The data starts at 64 + 32 * 6 = 256 and is a single byte. a.txt wants 2 bytes there and
    // runs one past the end; it also takes the name of member 0, which therefore has the duplicate
    // bit. NEG has a negative offset but no bytes, so it has no problem.
    const std::vector<Case> cases = {
        {"A.TXT  ", 64 + 32 * 6, 1, "A.TXT", VFF_PROBLEM_DUPLICATE_NAME},
        {"\x8E.DAT", 64 + 32 * 6, 1, "\u00C4.DAT", 0},
        {"A*B", 64 + 32 * 6, 0, nullptr, VFF_PROBLEM_REFUSED_NAME},
        {"a.txt", 64 + 32 * 6, 2, "a.txt", VFF_PROBLEM_PAST_END},
        {"FAR", VFF_MAX_OFFSET - 1, 4, "FAR", VFF_PROBLEM_OFFSET_BOUND | VFF_PROBLEM_PAST_END},
        {"NEG", -1, 0, "NEG", 0},
    };
    std::string bytes = test::header(static_cast<std::int16_t>(cases.size()));
    for (const Case& c : cases) bytes += raw_entry(c.name_field, c.offset, c.length);
    bytes += "x";
    ASSERT_EQ(open(bytes), VFF_OK);
    for (std::uint32_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        char name[VFF_NAME_UTF8_SIZE];
        // A refused name must leave an empty string in the buffer, not its old content.
        EXPECT_EQ(vff_file_name(folder_, i, name), cases[i].file_name ? VFF_OK : VFF_ERROR_REFUSED);
        EXPECT_EQ(std::string(name), cases[i].file_name ? cases[i].file_name : "");
        std::uint32_t problems = 0;
        EXPECT_EQ(vff_problems(folder_, i, &problems), VFF_OK);
        EXPECT_EQ(problems, cases[i].problems);
    }
    std::uint32_t problems = 0;
    char name[VFF_NAME_UTF8_SIZE];
    // 6 is the number of entries, the first index out of range.
    EXPECT_EQ(vff_problems(folder_, 6, &problems), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_file_name(folder_, 6, name), VFF_ERROR_ARGUMENT);
}

TEST_P(Vff, RefusesArgumentsOutOfRange)
{
    // Entry 1 has length -1, which counts as holding no bytes: reading one is refused below,
    // reading none is accepted.
    ASSERT_EQ(open(test::FolderBuilder().member("A", "abc").entry("NEGATIVE", 64, -1).bytes()), VFF_OK);
    char byte = 0;
    vff_entry e;
    std::uint32_t index = 0;
    EXPECT_EQ(vff_read(folder_, 0, 0, &byte, 4, nullptr), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_read(folder_, 0, 3, &byte, 1, nullptr), VFF_ERROR_ARGUMENT);
    // In 32 bits this position plus 1 wraps around to 0 and would look in range, so the check
    // cannot rest on such a sum.
    EXPECT_EQ(vff_read(folder_, 0, 4294967295u, &byte, 1, nullptr), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_read(folder_, 1, 0, &byte, 1, nullptr), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_read(folder_, 2, 0, &byte, 1, nullptr), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_read(folder_, 0, 0, nullptr, 1, nullptr), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_read(nullptr, 0, 0, &byte, 1, nullptr), VFF_ERROR_ARGUMENT);
    // With a size of 0 there is nothing to write, so a null buffer is accepted here, while it is
    // refused for one byte two calls above.
    EXPECT_EQ(vff_read(folder_, 1, 0, nullptr, 0, nullptr), VFF_OK);
    EXPECT_EQ(vff_entry_at(nullptr, 0, &e), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_entry_at(folder_, 0, nullptr), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_find(folder_, nullptr, &index), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_find(folder_, "A", nullptr), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_find(nullptr, "A", &index), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_count(nullptr), 0u);
    // Closing a null handle must do nothing, which the fixtures' destructors rely on.
    vff_close(nullptr);
}

// Many threads read every member of one handle at once, each its own way
// round, and find the same bytes.
TEST_P(Vff, ReadsOneHandleFromManyThreadsAtOnce)
{
    test::FolderBuilder builder;
    std::vector<std::string> members;
    for (int i = 0; i < 300; ++i) {
        // The lengths vary from 0 to almost 70000 and the start shifts by up to 6 bytes, so
        // neighbouring members differ. The cut stays in range, since the shortest pattern besides
        // the empty first one has 157 bytes.
        members.push_back(test::pattern(static_cast<std::size_t>(i * 997 % 70000)).substr(i % 7));
        builder.member("M" + std::to_string(i), members.back());
    }
    ASSERT_EQ(open(builder.bytes()), VFF_OK);
    // One counter per thread, so no two threads write the same element. It holds int because
    // vector<bool> would pack several flags into one byte, and the writes would then race.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        // t is captured by value because the loop changes it while the thread runs; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                for (std::size_t k = 0; k < members.size(); ++k) {
                    // Each thread starts at its own number and steps by its own odd stride, so
                    // they meet in different orders: thread 3 reads 3, 10, 17 and so on, thread 0
                    // reads 0, 1, 2.
                    const auto i = static_cast<std::uint32_t>((k * (2 * t + 1) + t) % members.size());
                    std::uint32_t found = 0;
                    vff_entry e;
                    std::string bytes(members[i].size(), '\0');
                    // The lower-case "m" relies on vff_find ignoring case, while vff_find_output
                    // needs the file's exact name and gets "M". The chain stops at the first call
                    // that fails, and the bytes are compared last.
                    const bool right =
                        vff_find(folder_, ("m" + std::to_string(i)).c_str(), &found) == VFF_OK && found == i &&
                        vff_find_output(folder_, ("M" + std::to_string(i)).c_str(), &found) == VFF_OK && found == i &&
                        vff_entry_at(folder_, i, &e) == VFF_OK &&
                        vff_read(folder_, i, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr) ==
                            VFF_OK &&
                        bytes == members[i];
                    wrong[t] += right ? 0 : 1;
                }
            }
        });
    }
    // The counters may be read only after the joins, which also keep the captured locals alive
    // until the last thread is done.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

// kelpo's files are the reference: each member read through the library
// holds the same bytes.
TEST_P(Vff, ReadsExactlyTheBytesKelpoWrites)
{
    std::string bytes = test::FolderBuilder()
                            .member("ONE.DAT", test::pattern(5000))
                            .member("TWO.DAT", "")
                            .entry("PAST.DAT", 0, 3000)
                            .member("ONE.DAT", "again")
                            .bytes();
    // Patches the offset of entry 2, PAST.DAT, once the size is known: its 3000 bytes start 1000
    // before the end, so 2000 of them must read as zeros.
    bytes.replace(64 + 2 * 32 + 16, 4, int32_bytes(static_cast<std::int32_t>(bytes.size()) - 1000));
    const test::TempDir out;
    test::write_file(out / "in.tv1", bytes);
    ASSERT_EQ(test::run_kelpo(out.path(), {"in.tv1"}).status, 0);
    ASSERT_EQ(open(bytes), VFF_OK);
    for (const char* name : {"ONE.DAT", "TWO.DAT", "PAST.DAT"}) {
        SCOPED_TRACE(name);
        std::uint32_t index = 0;
        // ONE.DAT occurs twice and kelpo's file holds the later member's bytes, so the lookup must
        // lead to "again" and not to the 5000-byte pattern.
        ASSERT_EQ(vff_find(folder_, name, &index), VFF_OK);
        EXPECT_EQ(member(index), test::read_file(out / name));
    }
}

TEST(VffSample, ReadsTheSampleAsKelpoWritesIt)
{
    const test::TempDir out;
    ASSERT_EQ(test::run_kelpo(out.path(), {KELPO_SAMPLE}).status, 0);
    vff_folder* folder = nullptr;
    ASSERT_EQ(vff_open_path(KELPO_SAMPLE, &folder, nullptr), VFF_OK);
    // Without a member the loop would compare nothing and the test would pass without having
    // checked a byte.
    ASSERT_GT(vff_count(folder), 0u);
    for (std::uint32_t i = 0; i < vff_count(folder); ++i) {
        vff_entry e;
        ASSERT_EQ(vff_entry_at(folder, i, &e), VFF_OK);
        std::string bytes(static_cast<std::size_t>(std::max(e.data_length, 0)), '\0');
        ASSERT_EQ(vff_read(folder, i, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr), VFF_OK);
        // Each member is compared with the file of its own stored name, so a sample used here must
        // not hold a name twice, or the earlier member would meet the later one's bytes.
        EXPECT_EQ(bytes, test::read_file(out / e.name)) << e.name;
    }
    vff_close(folder);
}

TEST(VffInput, CarriesTheCallbacksFailures)
{
    Memory memory{test::FolderBuilder().member("A", "abc").bytes()};
    const vff_input input{&memory, memory_size, memory_read};
    vff_folder* folder = nullptr;
    std::int32_t code = 0;
    // The folder cannot be opened without reading, so a failing read callback must show in the
    // open already, with the callback's own number passed on.
    memory.fail_reads_with = 42;
    EXPECT_EQ(vff_open_input(&input, &folder, &code), VFF_ERROR_INPUT);
    EXPECT_EQ(code, 42);
    EXPECT_EQ(folder, nullptr);

    memory.fail_reads_with = 0;
    ASSERT_EQ(vff_open_input(&input, &folder, &code), VFF_OK);
    // Set after a successful open, to reach the failure path of vff_read. A negative number has to
    // arrive unchanged as well.
    memory.fail_reads_with = -7;
    char bytes[3];
    EXPECT_EQ(vff_read(folder, 0, 0, bytes, 3, &code), VFF_ERROR_INPUT);
    EXPECT_EQ(code, -7);
    vff_close(folder);

    // A lambda that captures nothing converts to a plain function pointer, which is what vff_input
    // holds. Here the size callback fails, so opening ends before the reads can matter.
    const vff_input no_size{&memory, [](void*, std::uint64_t*) { return 5; }, memory_read};
    EXPECT_EQ(vff_open_input(&no_size, &folder, &code), VFF_ERROR_INPUT);
    EXPECT_EQ(code, 5);
    // A missing callback is an argument error, found without calling anything, and not an input
    // error.
    const vff_input missing{&memory, memory_size, nullptr};
    EXPECT_EQ(vff_open_input(&missing, &folder, &code), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_open_input(nullptr, &folder, &code), VFF_ERROR_ARGUMENT);
}

// A stream that gives a few bytes a call reads the same as one that gives all.
TEST(VffInput, ReadsOnAfterShortReads)
{
    Memory memory{test::FolderBuilder().member("A", test::pattern(1000)).bytes()};
    // Passes on at most 7 bytes a call and reports that number, so the library has to go on from
    // where it stopped: the 1000 bytes of the member take at least 143 calls. Treating a short
    // read as the end of the file would turn the rest into zeros.
    const vff_input input{&memory, memory_size,
                          [](void* context, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* found) {
                              return memory_read(context, offset, buffer, std::min(size, 7u), found);
                          }};
    vff_folder* folder = nullptr;
    ASSERT_EQ(vff_open_input(&input, &folder, nullptr), VFF_OK);
    vff_entry e;
    ASSERT_EQ(vff_entry_at(folder, 0, &e), VFF_OK);
    // The directory arrived in pieces too, so a correct name shows that opening also reads on.
    EXPECT_STREQ(e.name, "A");
    std::string bytes(1000, '\0');
    EXPECT_EQ(vff_read(folder, 0, 0, bytes.data(), 1000, nullptr), VFF_OK);
    EXPECT_EQ(bytes, test::pattern(1000));
    vff_close(folder);
}

TEST(VffPath, CarriesTheSystemsError)
{
    const test::TempDir dir;
    // Starts as a pointer that is not null and must not be used, so the check below proves that a
    // failed open sets it to null.
    vff_folder* folder = reinterpret_cast<vff_folder*>(&folder);
    std::int32_t error = -1;
    EXPECT_EQ(vff_open_path((dir / "missing").c_str(), &folder, &error), VFF_ERROR_SYSTEM);
    EXPECT_EQ(folder, nullptr);
    EXPECT_EQ(error, ENOENT);
    // A directory is reported as the system's refusal, not as a file without the magic.
    EXPECT_EQ(vff_open_path(dir.path().c_str(), &folder, &error), VFF_ERROR_SYSTEM);
    EXPECT_EQ(error, EISDIR);
    EXPECT_EQ(vff_open_path((dir / "missing" / "deeper").c_str(), &folder, &error), VFF_ERROR_SYSTEM);
    EXPECT_EQ(error, ENOENT);
    // A regular file in the middle of a path gives a different error than a missing directory, and
    // the library must hand over the one that applies.
    test::write_file(dir / "file", "Velkrune File Folder");
    EXPECT_EQ(vff_open_path((dir / "file" / "deeper").c_str(), &folder, &error), VFF_ERROR_SYSTEM);
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_EQ(vff_open_path(nullptr, &folder, &error), VFF_ERROR_ARGUMENT);
}

TEST(VffText, NamesEveryError)
{
    std::vector<std::string> texts;
    // Walks the error values as integers, so they have to be consecutive from VFF_OK on, and
    // texts[e] is then the text of error e. An error added after VFF_ERROR_REFUSED means moving
    // the end of this loop.
    for (int e = VFF_OK; e <= VFF_ERROR_REFUSED; ++e) texts.emplace_back(vff_strerror(static_cast<vff_error>(e)));
    EXPECT_EQ(texts[VFF_ERROR_NOT_FOLDER], "not a folder file");
    EXPECT_EQ(texts[VFF_ERROR_OFFSET_BOUND], "a member byte lies outside offsets 0 to 2,147,483,646");
    // Sorted as a copy, because unique only sees equal neighbours while texts must stay in the
    // order of the error values.
    std::vector<std::string> distinct = texts;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // 15 has to remain a value that no error uses.
    EXPECT_EQ(std::string(vff_strerror(static_cast<vff_error>(15))), "unknown error");
}

}  // namespace

namespace {

TEST(VffExample, WritesAMemberToStandardOutput)
{
    const test::TempDir dir;
    test::write_file(dir / "in.tv1", test::FolderBuilder().member("A.DAT", test::pattern(200000)).member("B", "b").bytes());
    // Asked for in lower case although the member is A.DAT, so the program finds names without
    // regard to ASCII case. 200000 bytes must reach the output whole.
    const test::Result found = test::run_binary(VFF_CAT, dir.path(), {"in.tv1", "a.dat"});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, test::pattern(200000));
    EXPECT_EQ(found.err, "");
    const test::Result missing = test::run_binary(VFF_CAT, dir.path(), {"in.tv1", "C"});
    EXPECT_EQ(missing.status, 1);
    // A failed lookup writes nothing to standard output, so a reader of the pipe gets no partial
    // data; the reason goes to standard error and the status is 1.
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "vff-cat: C: no member of that name\n");
    // The program runs in the temporary directory, which holds only in.tv1, so this name does not
    // exist there: the expected failure is the open with ENOENT, reported with its number.
    const test::Result not_folder = test::run_binary(VFF_CAT, dir.path(), {"vff_test.cpp", "A"});
    EXPECT_EQ(not_folder.status, 1);
    EXPECT_EQ(not_folder.err, "vff-cat: vff_test.cpp: the system refused an open or a read (system error " +
                                  std::to_string(ENOENT) + ")\n");
}

}  // namespace
