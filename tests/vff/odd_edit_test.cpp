// Edits of odd folder files through the built vff: each shape a reader or a
// writer once got wrong, the command, all that vff says, and the bytes it
// leaves. Every member an edit does not name must extract as before, or the
// edit is refused and the file is left byte for byte as it was.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelpo_support.hpp"
#include "vff_support.hpp"

namespace {

using test::Expected;
using test::field;
using test::FolderBuilder;
using test::TempDir;

// A folder file of entries (name, offset, length) and then `data`.
std::string build(const std::vector<std::tuple<std::string, std::int32_t, std::int32_t>>& entries, const std::string& data = "")
{
    // Entries are taken as given, with offsets counted from the start of the file, so they may
    // overlap, be negative or point past the end. The data begins right after the directory, at 64
    // + 32 * n: 96 for one entry, 128 for two and 160 for three.
    FolderBuilder builder;
    for (const auto& [name, offset, length] : entries) builder.entry(field(name), offset, length);
    return builder.bytes() + data;
}

// One edit of F.TV1: what lies in the directory beforehand, the command, and what must come of it
// in output, errors, status and bytes.
struct Case {
    std::string what;
    std::string folder;                                       // F.TV1 before
    std::vector<std::pair<std::string, std::string>> files;  // FILEs beside it
    std::vector<std::string> args;
    Expected expected;
    // The default lets the cases that are refused end after their expected output, and run_cases
    // then demands the original bytes.
    std::optional<std::string> after{};  // F.TV1 after; unset: as before
};

// Gives each case a directory of its own, so no case sees files or edits of another.
void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        test::write_file(dir / "F.TV1", c.folder);
        for (const auto& [name, bytes] : c.files) test::write_file(dir / name, bytes);
        test::expect_run(dir.path(), c.args, c.expected);
        // The comparison stands inside EXPECT_TRUE so that a failure does not print two binary
        // strings.
        EXPECT_TRUE(test::read_file(dir / "F.TV1") == c.after.value_or(c.folder)) << "F.TV1 holds other bytes";
    }
}

const std::string nothing_changed = "; nothing is changed\n";

TEST(VffOddEdit, Table)
{
    // A.TXT reads offsets 112 to 119, which lie inside the second entry (96 to 127). Rewriting the
    // entry of B.TXT could change what A.TXT extracts, so the edit has to be refused.
    const std::string over_fields = build({{"A.TXT", 112, 8}, {"B.TXT", 128, 5}}, "bravo");
    // A third entry makes the directory 32 bytes longer, so the data of A.TXT moves from 128 to
    // 160 and the new member lands at 170. NEG.DAT has no bytes in the file to move, and its
    // offset must stay at -1000.
    const std::string negative = build({{"A.TXT", 128, 10}, {"NEG.DAT", -1000, 10}}, "0123456789");
    // 106 bytes are the header, the first entry and 10 bytes of the second. An edit cannot keep
    // entries that it cannot read, so even one that names only A.TXT is refused.
    const std::string cut = build({{"A.TXT", 160, 3}, {"B.TXT", 163, 3}, {"C.TXT", 166, 3}}, "abcdefghi").substr(0, 106);
    // The header promises one entry, so the directory should end at 96, but the file stops at 64.
    const std::string count_only = test::header(1);
    // "B.TXT." and "B.TXT" are one file on Windows. A rename to the second name is therefore a
    // clash, while -r with it replaces the member and keeps the stored name.
    const std::string dotted = build({{"A.TXT", 128, 1}, {"B.TXT.", 129, 1}}, "ab");
    const std::string cut_error = "vff: F.TV1: error: the directory of 3 entries runs past the end of the file (it ends at 160, the file at 106)" + nothing_changed;
    // A longer replacement goes to the end and leaves the old bytes where they were: A.TXT of 1
    // byte at 128 becomes 6 bytes at 129, and the data "a" becomes "alonger". Empty members read
    // nothing, so a high offset does not push back the place for new data, and --compact gives
    // them the end of the directory, 96 for a single entry. Among three members named A.TXT the
    // last has a negative offset and is never extracted, so entry 2 is the one replaced.
    run_cases({
        {"-r of a member whose entry another member's data covers", over_fields, {{"B.TXT", "longer"}}, {"-r", "F.TV1", "B.TXT"},
         {"", "vff: F.TV1: error: member 1 (A.TXT) reads bytes of the header or the directory, which this edit changes" + nothing_changed, 2}},
        {"-u of the same", over_fields, {{"B.TXT", "longer"}}, {"-u", "F.TV1", "B.TXT"},
         {"", "vff: F.TV1: error: member 1 (A.TXT) reads bytes of the header or the directory, which this edit changes" + nothing_changed, 2}},
        {"-r beside a member with a negative offset: the others move, it stays", negative, {{"NEW.DAT", "new"}}, {"-r", "F.TV1", "NEW.DAT"},
         {"NEW.DAT\nF.TV1: 1 member added, 173 bytes written\n", "", 0},
         build({{"A.TXT", 160, 10}, {"NEG.DAT", -1000, 10}, {"NEW.DAT", 170, 3}}, "0123456789new")},
        {"--delete beside a member past the offset bound: it stays out of bounds",
         build({{"A.TXT", 128, 2}, {"B.TXT", 2147483640, 10}}, "aa"), {}, {"--delete", "-q", "F.TV1", "A.TXT"}, {"", "", 0},
         build({{"B.TXT", 2147483640, 10}})},
        {"--delete beside an empty member whose offset lies in the directory", build({{"E", 70, 0}, {"B.TXT", 128, 1}}, "b"), {},
         {"--delete", "-q", "F.TV1", "B.TXT"}, {"", "", 0}, build({{"E", 70, 0}})},
        {"-r beside an empty member at a high offset appends after what is read", build({{"A.TXT", 128, 1}, {"E", 2147483643, 0}}, "a"),
         {{"C.TXT", "cc"}}, {"-r", "-q", "F.TV1", "C.TXT"}, {"", "", 0},
         build({{"A.TXT", 160, 1}, {"E", 2147483643, 0}, {"C.TXT", 161, 2}}, "acc")},
        {"-u there too", build({{"A.TXT", 128, 1}, {"E", 2147483643, 0}}, "a"), {{"A.TXT", "longer"}}, {"-u", "-q", "F.TV1", "A.TXT"},
         {"", "", 0}, build({{"A.TXT", 129, 6}, {"E", 2147483643, 0}}, "alonger")},
        {"-u of a name whose last member extraction leaves out: the one it writes", build({{"A.TXT", 160, 1}, {"A.TXT", 161, 1}, {"A.TXT", -5, 1}}, "ab"),
         {{"A.TXT", "z"}}, {"-u", "F.TV1", "A.TXT"},
         {"A.TXT\nF.TV1: 1 member replaced, 162 bytes written\n",
          "vff: F.TV1: A.TXT: warning: 3 members have this name: entry 2, the one kelpo's extraction leaves on disk, is replaced\n", 1},
         build({{"A.TXT", 160, 1}, {"A.TXT", 161, 1}, {"A.TXT", -5, 1}}, "az")},
        {"-r of an empty FILE over a member at a negative offset: only its entry changes",
         build({{"A.TXT", 128, 1}, {"NEG.DAT", -100, 5}}, "a"), {{"NEG.DAT", ""}}, {"-r", "-q", "F.TV1", "NEG.DAT"}, {"", "", 0},
         build({{"A.TXT", 128, 1}, {"NEG.DAT", -100, 0}}, "a")},
        {"-r on a directory cut short", cut, {{"NEW.DAT", "new"}}, {"-r", "F.TV1", "NEW.DAT"}, {"", cut_error, 2}},
        {"-u on a directory cut short", cut, {{"A.TXT", "new"}}, {"-u", "F.TV1", "A.TXT"}, {"", cut_error, 2}},
        {"--rename on a directory cut short", cut, {}, {"--rename", "F.TV1", "A.TXT", "Z.TXT"}, {"", cut_error, 2}},
        {"--compact of a count with no entry behind it", count_only, {}, {"--compact", "F.TV1"},
         {"", "vff: F.TV1: error: the directory of 1 entry runs past the end of the file (it ends at 96, the file at 64)" + nothing_changed, 2}},
        {"--compact keeps an empty member at a negative offset", build({{"E", -1, 0}}), {}, {"--compact", "F.TV1"},
         {"F.TV1: 1 member kept, 96 bytes written, 0 bytes reclaimed\n", "", 0}, build({{"E", 96, 0}})},
        {"--compact keeps an empty member past the offset bound", build({{"E", 2147483647, 0}}), {}, {"--compact", "F.TV1"},
         {"F.TV1: 1 member kept, 96 bytes written, 0 bytes reclaimed\n", "", 0}, build({{"E", 96, 0}})},
        {"--compact names a member as the listing does", build({{"\xc3\xa9.TXT", -5, 3}}), {}, {"--compact", "F.TV1"},
         {"", "vff: F.TV1: error: member 1 (\u251c\u2310.TXT) has a negative offset" + nothing_changed, 2}},
        {"--rename to a name that is one file on Windows with another's", dotted, {}, {"--rename", "F.TV1", "A.TXT", "B.TXT"},
         {"", "vff: F.TV1: B.TXT: error: is the name of member 2 (B.TXT.) (one file on Windows, which ignores case and drops trailing dots)\n", 2}},
        {"-r of that name replaces the member", dotted, {{"B.TXT", "bb"}}, {"-r", "F.TV1", "B.TXT"},
         {"B.TXT.\nF.TV1: 1 member replaced, 132 bytes written\n", "", 0}, build({{"A.TXT", 128, 1}, {"B.TXT.", 130, 2}}, "abbb")},
        {"--rename mends a name kelpo refuses", build({{"A:B", 96, 1}}, "a"), {}, {"--rename", "F.TV1", "A:B", "GOOD.TXT"},
         {"GOOD.TXT\nF.TV1: 1 member renamed, 97 bytes written\n", "", 0}, build({{"GOOD.TXT", 96, 1}}, "a")},
        {"--rename to a name kelpo refuses", build({{"A:B", 96, 1}}, "a"), {}, {"--rename", "F.TV1", "A:B", "C:D"},
         {"", "vff: F.TV1: C:D: error: kelpo would refuse it: the name holds a drive or directory separator (: \\ /)\n", 2}},
        {"-T twice reads both lists, in order", build({}), {{"L1", "A.TXT\n"}, {"L2", "B.TXT\n"}, {"A.TXT", "a"}, {"B.TXT", "b"}},
         {"-c", "F.TV1", "-T", "L1", "-T", "L2"}, {"A.TXT\nB.TXT\nF.TV1: 2 members stored, 130 bytes written\n", "", 0},
         build({{"A.TXT", 128, 1}, {"B.TXT", 129, 1}}, "ab")},
    });
}

// A list from a pipe says nothing of its length: it is read to its end.
// On POSIX, where two names equal but for case are two files, a member
// extracted, changed and put back goes over itself, not over its twin.
TEST(VffOddEdit, NamesEqualButForCaseAreTwoFilesHere)
{
    if (test::windows) GTEST_SKIP() << "Windows writes both names as one file";
    // The twins have different data of equal length, so the bytes left show which one was
    // replaced. A replacement of the same 3 bytes goes in place, and the file stays at 134 bytes:
    // 64 + 2 * 32 + 6.
    const std::string twins = build({{"A.TXT", 128, 3}, {"a.txt", 131, 3}}, "abcxyz");
    run_cases({
        {"-u A.TXT", twins, {{"A.TXT", "NEW"}}, {"-u", "F.TV1", "A.TXT"}, {"A.TXT\nF.TV1: 1 member replaced, 134 bytes written\n", "", 0},
         build({{"A.TXT", 128, 3}, {"a.txt", 131, 3}}, "NEWxyz")},
        {"-r a.txt", twins, {{"a.txt", "new"}}, {"-r", "F.TV1", "a.txt"}, {"a.txt\nF.TV1: 1 member replaced, 134 bytes written\n", "", 0},
         build({{"A.TXT", 128, 3}, {"a.txt", 131, 3}}, "abcnew")},
    });
}

// Runs -c and then -u with the same list from one FIFO. The order counts: -c replaces the old
// folder file by one that holds only A.TXT, and -u then finds A.TXT unchanged and writes nothing.
TEST(VffOddEdit, ListFromAPipe)
{
    if (test::windows) GTEST_SKIP() << "a FIFO is a POSIX file";
    const TempDir dir;
    const std::string old = build({{"A.TXT", 128, 1}, {"B.TXT", 129, 1}}, "ab");
    test::write_file(dir / "F.TV1", old);
    test::write_file(dir / "A.TXT", "new");
    // An ASSERT, because without the FIFO the open below could not find LIST.
    ASSERT_EQ(mkfifo((dir / "LIST").c_str(), 0600), 0);
    for (const auto& [mode, expected] : std::vector<std::pair<std::string, Expected>>{
             {"-c", {"A.TXT\nF.TV1: 1 member stored, 99 bytes written\n", "", 0}},
             {"-u", {"A.TXT\nF.TV1: 0 members replaced, 1 unchanged, nothing written\n", "", 0}}}) {
        SCOPED_TRACE(mode);
        // The list waits in the FIFO before vff opens it, held by a writer
        // that lets go once vff has read it all, so that vff meets its end.
        const int fd = open((dir / "LIST").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Six bytes fit in the pipe's buffer, so the write returns although nobody is reading yet.
        ASSERT_EQ(write(fd, "A.TXT\n", 6), 6);
        std::atomic<bool> done = false;
        // FIONREAD tells how many bytes still wait in the FIFO. The descriptor stays open until
        // that falls to 0, since the contents of a FIFO are lost once no process holds it open.
        std::thread writer([&] {
            int left = 1;
            while (!done && ioctl(fd, FIONREAD, &left) == 0 && left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // This closes the last writer, which is what lets vff's next read report the end.
            close(fd);
        });
        test::expect_run(dir.path(), {mode, "F.TV1", "-T", "LIST"}, expected);
        // Ends the polling if vff has exited without reading the list; otherwise the join below
        // would wait for ever.
        done = true;
        // The thread uses fd and done by reference, so it must finish before they go out of scope.
        // Destroying a thread that was not joined would also end the program.
        writer.join();
    }
    // After both runs the file must hold what -c wrote: one entry, so the data starts at 96, and
    // neither B.TXT nor the old byte of A.TXT.
    EXPECT_TRUE(test::read_file(dir / "F.TV1") == build({{"A.TXT", 96, 3}}, "new"));
    // An endless list is refused before it fills the memory.
    test::expect_run(dir.path(), {"-u", "F.TV1", "-T", "/dev/zero"},
                     {"", "vff: /dev/zero: error: holds more than 134213632 bytes: no list of FILEs for a folder file is that long\n", 2});
}

}  // namespace
