// Creating and updating killed at random points of a large write: the folder file is
// the old one or the new one, never a mix; after SIGINT, SIGTERM or SIGHUP,
// which the program can meet, no temporary file is left either.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <tuple>

#include "../support.hpp"
#include "fileio/fileio.hpp"
#include "fileio/system_posix.hpp"
#include "one_edit.hpp"

namespace {

using test::FolderBuilder;
using test::pattern;

// Runs edits in forked children, since a signal ends the whole process, and lets the parent judge
// the folder file that is left. The Killed fixture sends signals at random times within the length
// of a measured run; the KilledAtEveryCall tests have the child count its own system calls and
// kill itself at call kill_at, which grows until a child gets through alive. An update in place
// may stop between two members, so members_of() splits the file and each member is compared by
// itself. Names are filled with zeros to 12 bytes and must not be longer.
std::string with_zeros(std::string name) { return name.append(12 - name.size(), '\0'); }

class Killed : public ::testing::Test {
protected:
    // Runs `operation` in a child once to time it, then again and again,
    // killed by `signal` at a random point of that time.
    // `acceptable` tells a folder file that may be left; by default the old
    // one or the new one alone.
    void kill_at_random(const std::string& before, const std::string& after, const std::function<writer::WriteOutcome()>& operation,
                        std::function<bool(const std::string&)> acceptable = {})
    {
        // Captures the two parameters by reference, which is enough because the function is used
        // only before this call returns.
        if (!acceptable) acceptable = [&](const std::string& now) { return now == before || now == after; };
        const auto start = std::chrono::steady_clock::now();
        // Signal 0 means that nothing is sent. This run measures the time and must also succeed,
        // or the kills would be tried on an edit that doesn't work.
        ASSERT_EQ(run(before, operation, 0, 0), 0);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_TRUE(test::read_file(folder()) == after);
        // The seed is fixed, but the moments still vary from run to run, since the range they are
        // drawn from is the time just measured.
        std::mt19937 random(20251222);
        for (const int signal : {SIGKILL, SIGINT, SIGTERM, SIGHUP}) {
            for (int round = 0; round < 8; ++round) {
                // The time measured includes writing the old file and starting the child, while
                // the wait begins only after the fork. Some kills therefore come after the child
                // has finished, which the checks allow.
                const auto at = std::uniform_int_distribution<long>(0, took.count())(random);
                SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(at) + " us");
                const int status = run(before, operation, signal, at);
                const std::string now = test::read_file(folder());
                // This is all that is asked after SIGKILL, which no process can catch and so gives
                // no chance to clean up.
                EXPECT_TRUE(acceptable(now)) << "a mix of the old folder file and the new one";
                if (signal != SIGKILL) {
                    // Caught: rolled back, in place too, unless it came too late.
                    EXPECT_TRUE(now == before || now == after) << "not rolled back: " << now.size() << " bytes";
                    EXPECT_EQ(dir_.names(), expected_names_) << "a temporary file is left";
                    // A child that was done before the signal gives 0; otherwise SIGINT gives 130,
                    // SIGTERM 143 and SIGHUP 129. The 2 of an edit that reported a failure is not
                    // accepted.
                    EXPECT_TRUE(status == 0 || status == 128 + signal) << status;
                }
                // A SIGKILL may leave a temporary file, which the check of names in a later round
                // would otherwise blame on that round.
                clear_temporary_files();
            }
        }
    }

    std::string folder() const { return (dir_ / "F.TV1").string(); }
    // The name is recorded in sorted order beside F.TV1, so that the listing after a caught signal
    // can be compared with it directly.
    std::string file(const std::string& name, const std::string& bytes)
    {
        test::write_file(dir_ / name, bytes);
        expected_names_.push_back(name);
        std::sort(expected_names_.begin(), expected_names_.end());
        return (dir_ / name).string();
    }

private:
    // The child's exit status, or 128 + the signal that ended it.
    int run(const std::string& before, const std::function<writer::WriteOutcome()>& operation, int signal, long at)
    {
        // Written before the fork, so that the old folder file is complete however early the
        // signal comes.
        test::write_file(dir_ / "F.TV1", before);
        const pid_t child = fork();
        if (child == 0) {
            // As a program's main does.
            fileio::remove_new_files_when_interrupted();
            const writer::WriteOutcome outcome = operation();
            // The child must leave by _exit: returning would send it on through the rest of the
            // tests as a second copy of the test program. The exit status is the only thing it
            // tells the parent.
            _exit(outcome.written ? 0 : 2);
        }
        if (signal != 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(at));
            // A child that has already ended keeps its process number until waitpid below, so a
            // late signal can't reach another process.
            kill(child, signal);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Death by a signal and an exit with 128 + signal come out as the same number, so callers
        // need not know which way the child ended.
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }

    void clear_temporary_files()
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            // Goes by the beginning of the name, so the source files and F.TV1 stay for the next
            // round.
            if (entry.path().filename().string().starts_with(".tmp-")) std::filesystem::remove(entry.path());
        }
    }

    test::TempDir dir_;

protected:
    // Starts with F.TV1 because run() puts a folder file there each time, unlike a test that
    // begins with none.
    std::vector<std::string> expected_names_{"F.TV1"};
};

TEST_F(Killed, LargeCreate)
{
    std::vector<std::string> files;
    std::string after;
    FolderBuilder built;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "M" + std::to_string(i) + ".DAT";
        // Lengths of 4,000,000 to 4,000,003 make the members differ, and some 16 MB in all give
        // the signals time to arrive during the write.
        const std::string bytes = pattern(4'000'000 + i);
        files.push_back(file(name, bytes));
        built.member(with_zeros(name), bytes);
    }
    kill_at_random(FolderBuilder().member(with_zeros("OLD"), pattern(1000)).bytes(), built.bytes(),
                   [&] { return test::write_one({folder(), {files.begin(), files.end()}}, writer::Create{files.size()}); });
}

TEST_F(Killed, LargeUpdate)
{
    FolderBuilder old;
    for (int i = 0; i < 4; ++i) old.member(with_zeros("M" + std::to_string(i) + ".DAT"), pattern(4'000'000 + i));
    const std::string before = old.bytes();
    const std::string bigger = std::string(5'000'000, 'x');
    const std::vector<std::string> files = {file("M2.DAT", bigger)};
    std::string after = before;
    // Entry 2, counting from 0, has its offset at byte 144 and its length at 148. The new M2.DAT
    // is longer than the old, so it goes to the end of the file and only these eight bytes change
    // before it.
    const std::size_t fields = 64 + 2 * 32 + 16;
    for (int i = 0; i < 4; ++i) {
        after[fields + i] = static_cast<char>(static_cast<std::uint32_t>(before.size()) >> (8 * i));
        // Low byte first: 5,000,000 is 0x4C4B40, stored as 40 4B 4C 00.
        after[fields + 4 + i] = static_cast<char>(static_cast<std::uint32_t>(bigger.size()) >> (8 * i));
    }
    after += bigger;
    kill_at_random(before, after, [&] { return test::write_one({folder(), {files.begin(), files.end()}}, writer::Update{files.size()}); });
}

// An update of `folder` from `files` where the folder file lies.
writer::WriteOutcome update_in_place(const std::string& folder, const std::vector<std::string>& files)
{
    // The last flag asks for the update in place; the calls elsewhere that leave it out get the
    // ordinary way of writing.
    return test::write_one({folder, {files.begin(), files.end()}}, writer::Update{files.size(), false, true});
}

// Each member's bytes as the entries of `folder` say.
std::vector<std::string> members_of(const std::string& folder)
{
    const auto number = [&](std::size_t at) {
        std::uint32_t value = 0;
        // Reads four bytes, low byte first, starting from the highest: E8 03 00 00 gives 1000.
        // Without the cast to unsigned char, a byte such as E8 could be negative and set all the
        // bits above it.
        for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(folder[at + static_cast<std::size_t>(i)]);
        return value;
    };
    std::vector<std::string> members;
    // The count has 16 bits, at byte 34; the mask drops the two bytes after it that number() reads
    // as well.
    const std::size_t count = number(34) & 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = number(64 + 32 * i + 16);
        // substr throws when it starts past the end, hence the marker, which matches no real
        // member. A length that runs past the end is cut short instead, so a member only partly
        // written differs from both the old and the new one.
        members.push_back(at > folder.size() ? "(past the end)" : folder.substr(at, number(64 + 32 * i + 20)));
    }
    return members;
}

TEST_F(Killed, UpdateInPlaceLeavesEveryMemberOldOrNew)
{
    FolderBuilder old;
    for (int i = 0; i < 4; ++i) old.member(with_zeros("M" + std::to_string(i) + ".DAT"), pattern(2'000'000 + i));
    const std::string before = old.bytes();
    // One member grows and the other shrinks to 10 bytes. In place, both go to the end: writing
    // the 10 over the old M3.DAT would leave that member half changed if a kill came in between.
    const std::vector<std::string> files = {file("M1.DAT", std::string(3'000'000, 'x')), file("M3.DAT", std::string(10, 'y'))};
    std::string after = before;
    for (const auto& [member, at, length] : {std::tuple{1, before.size(), 3'000'000}, {3, before.size() + 3'000'000, 10}}) {
        // Members count from 0 here, so M1.DAT has its fields at 112 and M3.DAT at 176.
        const std::size_t fields = 64 + static_cast<std::size_t>(member) * 32 + 16;
        for (int i = 0; i < 4; ++i) {
            after[fields + static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(at) >> (8 * i));
            after[fields + 4 + static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(length) >> (8 * i));
        }
    }
    // In the order of the offsets above: M3.DAT starts 3,000,000 bytes after the old end.
    after += std::string(3'000'000, 'x') + std::string(10, 'y');
    const std::vector<std::string> old_members = members_of(before);
    const std::vector<std::string> new_members = members_of(after);
    kill_at_random(before, after, [&] { return update_in_place(folder(), files); },
                   [&](const std::string& now) {
                       const std::vector<std::string> members = members_of(now);
                       for (std::size_t i = 0; i < members.size(); ++i) {
                           if (members[i] != old_members[i] && members[i] != new_members[i]) return false;
                       }
                       // What was appended before the kill may lie at the end unused, so the file
                       // can be longer than the old one, but never longer than the finished one.
                       return members.size() == old_members.size() && now.size() <= after.size();
                   });
}

// The calls that change a file, counted: the one numbered `kill_at` ends the
// process by SIGKILL before it is made.
int calls_made = 0;
// At -1 nothing is killed, as the count starts at 0. The parent sets this before it forks and the
// child inherits it; calls_made grows only in the child, so every child counts from 0.
int kill_at = -1;

void count_call()
{
    // With kill_at = 0 the process dies before its first counted call. SIGKILL can't be caught, so
    // no cleaning up follows.
    if (calls_made++ == kill_at) raise(SIGKILL);
}

fileio::SystemCalls killing()
{
    // Starts from the real calls and replaces those that are to be points of death; whatever is
    // not replaced, such as reading and closing, goes uncounted.
    fileio::SystemCalls calls = fileio::real_system_calls();
    calls.write = [](int fd, const void* buffer, size_t size) {
        count_call();
        // Asks for the real calls by name. Going through system_calls() would come back to this
        // same lambda, since the child has put killing() there.
        return fileio::real_system_calls().write(fd, buffer, size);
    };
    calls.copy_file_range = [](int in, loff_t* in_offset, int out, loff_t* out_offset, size_t size, unsigned flags) {
        count_call();
        return fileio::real_system_calls().copy_file_range(in, in_offset, out, out_offset, size, flags);
    };
    calls.ftruncate = [](int fd, off_t length) {
        count_call();
        return fileio::real_system_calls().ftruncate(fd, length);
    };
    calls.lseek = [](int fd, off_t offset, int whence) {
        count_call();
        return fileio::real_system_calls().lseek(fd, offset, whence);
    };
    calls.fsync = [](int fd) {
        count_call();
        return fileio::real_system_calls().fsync(fd);
    };
    calls.openat = [](int dir, const char* name, int flags, mode_t mode) {
        count_call();
        return fileio::real_system_calls().openat(dir, name, flags, mode);
    };
    calls.linkat = [](int from_dir, const char* from, int to_dir, const char* to, int flags) {
        count_call();
        return fileio::real_system_calls().linkat(from_dir, from, to_dir, to, flags);
    };
    calls.renameat = [](int from_dir, const char* from, int to_dir, const char* to) {
        count_call();
        return fileio::real_system_calls().renameat(from_dir, from, to_dir, to);
    };
    calls.fchown = [](int fd, uid_t owner, gid_t group) {
        count_call();
        return fileio::real_system_calls().fchown(fd, owner, group);
    };
    calls.fchmod = [](int fd, mode_t mode) {
        count_call();
        return fileio::real_system_calls().fchmod(fd, mode);
    };
    return calls;
}

// Runs `operation` in a child through killing(); its wait status.
int run_with_killing_calls(const std::function<writer::WriteOutcome()>& operation)
{
    const pid_t child = fork();
    if (child == 0) {
        // Done after the fork, so the parent's own calls stay real and are never counted.
        fileio::system_calls() = killing();
        _exit(operation().written ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Given back undecoded, because the callers need to tell an exit, which ends their loops, from
    // a death by signal.
    return status;
}

TEST(KilledAtEveryCall, UpdateInPlaceLeavesEveryMemberOldOrNew)
{
    test::TempDir dir;
    FolderBuilder old;
    for (int i = 0; i < 3; ++i) old.member(with_zeros("M" + std::to_string(i) + ".DAT"), pattern(300'000 + i));
    const std::string before = old.bytes();
    test::write_file(dir / "M0.DAT", std::string(400'000, 'x'));
    test::write_file(dir / "M2.DAT", "y");
    const std::vector<std::string> files = {(dir / "M0.DAT").string(), (dir / "M2.DAT").string()};
    const std::vector<std::string> old_members = members_of(before);
    // The update names M0.DAT and M2.DAT only, so the middle member must be its old self at every
    // point.
    const std::vector<std::string> new_members = {std::string(400'000, 'x'), old_members[1], "y"};
    // Each round kills one call later than the last. The first child to exit by itself made
    // exactly kill_at counted calls, so every one of them has been a point of death by then.
    for (kill_at = 0;; ++kill_at) {
        SCOPED_TRACE("killed at call " + std::to_string(kill_at));
        test::write_file(dir / "F.TV1", before);
        const int status = run_with_killing_calls([&] { return update_in_place((dir / "F.TV1").string(), files); });
        const std::vector<std::string> members = members_of(test::read_file(dir / "F.TV1"));
        // Stops the test on a wrong count, since the loop below uses the same index in all three
        // lists.
        ASSERT_EQ(members.size(), old_members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            EXPECT_TRUE(members[i] == old_members[i] || members[i] == new_members[i]) << "member " << i + 1;
        }
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(members, new_members);
            break;
        }
        ASSERT_EQ(WTERMSIG(status), SIGKILL);
    }
    // Makes sure that the loop met real points of death: at least five calls were counted. An
    // update that bypassed the replaced calls would otherwise pass at once.
    EXPECT_GT(kill_at, 4);
}

TEST(KilledAtEveryCall, RenameInPlaceLeavesTheFileOldOrNew)
{
    test::TempDir dir;
    const std::string before = FolderBuilder().member(with_zeros("A.DAT"), "a").member(with_zeros("B.DAT"), "b").bytes();
    std::string after = before;
    // The second entry starts at 96 with its name. RENAMED.DAT has 11 letters and one zero, so
    // exactly 12 bytes are replaced and nothing after them moves.
    after.replace(64 + 32, 12, with_zeros("RENAMED.DAT"));
    for (kill_at = 0;; ++kill_at) {
        SCOPED_TRACE("killed at call " + std::to_string(kill_at));
        test::write_file(dir / "F.TV1", before);
        const int status = run_with_killing_calls([&] {
            return test::write_one({.folder = (dir / "F.TV1").string()}, writer::Rename{"B.DAT", "RENAMED.DAT", true});
        });
        const std::string now = test::read_file(dir / "F.TV1");
        EXPECT_TRUE(now == before || now == after) << "neither the old folder file nor the new one";
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_TRUE(now == after);
            break;
        }
        ASSERT_EQ(WTERMSIG(status), SIGKILL);
    }
    // At least the move to the name, its write and the flush were killed.
    EXPECT_GE(kill_at, 3);
    // Nothing is removed between the rounds, so this covers all the kills: renaming in place must
    // not make a temporary file at any point.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"F.TV1"}) << "a file written beside it";
}

// Each edit killed at each call that opens, changes, links or flushes a
// file, in turn: the old folder file or the new one, and nothing beside it
// but what a kill may leave (a temporary file, where the file system makes
// no nameless ones).
TEST(KilledAtEveryCall, EachEditLeavesTheFileOldOrNew)
{
    test::TempDir dir;
    const std::string folder = (dir / "F.TV1").string();
    std::string before = FolderBuilder()
                             .member(with_zeros("A.DAT"), pattern(5000))
                             .member(with_zeros("B.DAT"), "bee")
                             .member(with_zeros("C.DAT"), pattern(70'000))
                             .bytes();
    // A.DAT reads 1000 of its bytes: dead bytes for the compaction to drop.
    before.replace(64 + 20, 4, std::string("\xe8\x03\0\0", 4));
    // Serves both as the source of the update, where B.DAT grows from 3 bytes to 9000, and as the
    // file to add.
    test::write_file(dir / "B.DAT", pattern(9000));
    const std::vector<std::string> files = {(dir / "B.DAT").string()};
    const writer::Chooser first = [](std::span<const folder::EntryFields>) { return writer::Choice{{1}, {}}; };
    const std::vector<std::pair<std::string, writer::Edit>> edits = {
        {"update", writer::Update{1}},       {"add", writer::Put{1}},
        {"delete", writer::Remove{first}},   {"rename", writer::Rename{"C.DAT", "D.DAT"}},
        {"compact", writer::Compact{}},      {"rename in place", writer::Rename{"C.DAT", "D.DAT", true}},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        const auto run = [&, &edit = edit] {
            // Deleting, renaming and compacting take no files, so those requests must carry an
            // empty list.
            const bool takes_files = writer::sources_of(edit) > 0;
            return test::write_one({folder, takes_files ? std::vector<writer::MemberSource>(files.begin(), files.end())
                                                        : std::vector<writer::MemberSource>{}},
                                   edit);
        };
        // A run in the parent with the real calls gives the bytes to compare with, and shows that
        // the edit works at all.
        test::write_file(dir / "F.TV1", before);
        ASSERT_TRUE(run().written);
        const std::string after = test::read_file(dir / "F.TV1");
        for (kill_at = 0;; ++kill_at) {
            SCOPED_TRACE("killed at call " + std::to_string(kill_at));
            test::write_file(dir / "F.TV1", before);
            const int status = run_with_killing_calls(run);
            const std::string now = test::read_file(dir / "F.TV1");
            EXPECT_TRUE(now == before || now == after) << "neither the old folder file nor the new one";
            for (const std::string& name : dir.names()) {
                if (name != "F.TV1" && name != "B.DAT") {
                    EXPECT_TRUE(name.starts_with(".tmp-")) << name;
                    // Removed at once, so that the next round starts with only F.TV1 and B.DAT and
                    // a leftover is counted against the kill that caused it.
                    std::filesystem::remove(dir / name);
                }
            }
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                EXPECT_TRUE(now == after);
                break;
            }
            ASSERT_EQ(WTERMSIG(status), SIGKILL);
        }
        EXPECT_GE(kill_at, 3);
    }
}

// Each edit of a large folder file, its new bytes those of a run that was
// not killed.
TEST_F(Killed, EachEdit)
{
    FolderBuilder old;
    for (int i = 0; i < 4; ++i) old.member(with_zeros("M" + std::to_string(i) + ".DAT"), pattern(4'000'000 + i));
    std::string before = old.bytes();
    // Member 1 reads 1000 of its bytes: dead bytes for the compaction to drop.
    before.replace(64 + 20, 4, std::string("\xe8\x03\0\0", 4));
    const std::vector<std::string> files = {file("NEW.DAT", pattern(3'000'000))};
    const std::vector<std::string> longer = {file("M2.DAT", pattern(5'000'000))};
    const writer::Chooser first = [](std::span<const folder::EntryFields>) { return writer::Choice{{1}, {}}; };
    const std::vector<std::pair<std::string, std::function<writer::WriteOutcome()>>> edits = {
        {"add", [&] { return test::write_one({folder(), {files.begin(), files.end()}}, writer::Put{files.size()}); }},
        {"delete", [&] { return test::write_one({.folder = folder()}, writer::Remove{first}); }},
        {"rename", [&] { return test::write_one({.folder = folder()}, writer::Rename{"M3.DAT", "LAST.DAT"}); }},
        {"rename in place",
         [&] { return test::write_one({.folder = folder()}, writer::Rename{"M3.DAT", "LAST.DAT", true}); }},
        {"compact", [&] { return test::write_one({.folder = folder()}, writer::Compact{}); }},
        {"update in place", [&] { return update_in_place(folder(), longer); }},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        test::write_file(folder(), before);
        ASSERT_TRUE(edit().written);
        const std::string after = test::read_file(folder());
        // If an edit changed nothing, old and new would be the same and the checks after a kill
        // would show little. The dead bytes made above are what gives compact something to change.
        ASSERT_TRUE(after != before);
        // Renaming in place stays under the strict rule too, since it must leave the whole file
        // old or new; only the update in place may stop between members.
        if (what != "update in place") {
            kill_at_random(before, after, edit);
            continue;
        }
        // Killed in place: every member old or new, what was appended past
        // everything any entry reads.
        const std::vector<std::string> old_members = members_of(before), new_members = members_of(after);
        // This looser rule counts for SIGKILL alone. After the signals that can be caught,
        // kill_at_random still demands the whole old file or the whole new one.
        kill_at_random(before, after, edit, [&](const std::string& now) {
            const std::vector<std::string> members = members_of(now);
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (members[i] != old_members[i] && members[i] != new_members[i]) return false;
            }
            return members.size() == old_members.size() && now.size() <= after.size();
        });
    }
}

}  // namespace
