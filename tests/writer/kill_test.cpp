// Creating and updating killed at random points of a large write: the folder file is
// the old one or the new one, never a mix; after SIGINT, SIGTERM or SIGHUP,
// which the program can meet, no temporary file is left either.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "../support.hpp"
#include "fileio/fileio.hpp"
#include "writer/write.hpp"

namespace {

using test::FolderBuilder;
using test::pattern;

std::string with_zeros(std::string name) { return name.append(12 - name.size(), '\0'); }

class Killed : public ::testing::Test {
protected:
    // Runs `operation` in a child once to time it, then again and again,
    // killed by `signal` at a random point of that time.
    void kill_at_random(const std::string& before, const std::string& after, const std::function<writer::WriteOutcome()>& operation)
    {
        kill_at_random(before, operation, after);
    }

    // The same, `after` (when given) what the run that is not killed writes.
    void kill_at_random(const std::string& before, const std::function<writer::WriteOutcome()>& operation,
                        std::optional<std::string> expected = std::nullopt)
    {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(run(before, operation, 0, 0), 0);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        const std::string after = test::read_file(folder());
        if (expected) {
            ASSERT_TRUE(after == *expected);
        }
        ASSERT_TRUE(after != before);
        std::mt19937 random(20251222);
        for (const int signal : {SIGKILL, SIGINT, SIGTERM, SIGHUP}) {
            for (int round = 0; round < 8; ++round) {
                const auto at = std::uniform_int_distribution<long>(0, took.count())(random);
                SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(at) + " us");
                const int status = run(before, operation, signal, at);
                const std::string now = test::read_file(folder());
                EXPECT_TRUE(now == before || now == after) << "a mix of the old folder file and the new one";
                if (signal != SIGKILL) {
                    EXPECT_EQ(dir_.names(), expected_names_) << "a temporary file is left";
                    EXPECT_TRUE(status == 0 || status == 128 + signal) << status;
                }
                clear_temporary_files();
            }
        }
    }

    std::string folder() const { return (dir_ / "F.TV1").string(); }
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
        test::write_file(dir_ / "F.TV1", before);
        const pid_t child = fork();
        if (child == 0) {
            // As a program's main does.
            fileio::remove_new_files_when_interrupted();
            const writer::WriteOutcome outcome = operation();
            _exit(outcome.written ? 0 : 2);
        }
        if (signal != 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(at));
            kill(child, signal);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }

    void clear_temporary_files()
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (entry.path().filename().string().starts_with(".tmp-")) std::filesystem::remove(entry.path());
        }
    }

    test::TempDir dir_;

protected:
    std::vector<std::string> expected_names_{"F.TV1"};
};

TEST_F(Killed, LargeCreate)
{
    std::vector<std::string> files;
    std::string after;
    FolderBuilder built;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "M" + std::to_string(i) + ".DAT";
        const std::string bytes = pattern(4'000'000 + i);
        files.push_back(file(name, bytes));
        built.member(with_zeros(name), bytes);
    }
    kill_at_random(FolderBuilder().member(with_zeros("OLD"), pattern(1000)).bytes(), built.bytes(),
                   [&] { return writer::create_folder({folder(), {files.begin(), files.end()}}); });
}

TEST_F(Killed, LargeUpdate)
{
    FolderBuilder old;
    for (int i = 0; i < 4; ++i) old.member(with_zeros("M" + std::to_string(i) + ".DAT"), pattern(4'000'000 + i));
    const std::string before = old.bytes();
    const std::string bigger = std::string(5'000'000, 'x');
    const std::vector<std::string> files = {file("M2.DAT", bigger)};
    std::string after = before;
    const std::size_t fields = 64 + 2 * 32 + 16;
    for (int i = 0; i < 4; ++i) {
        after[fields + i] = static_cast<char>(static_cast<std::uint32_t>(before.size()) >> (8 * i));
        after[fields + 4 + i] = static_cast<char>(static_cast<std::uint32_t>(bigger.size()) >> (8 * i));
    }
    after += bigger;
    kill_at_random(before, after, [&] { return writer::update_folder({folder(), {files.begin(), files.end()}}); });
}

// Each edit of a large folder file, its new bytes taken from a run that
// was not killed.
TEST_F(Killed, EachEdit)
{
    FolderBuilder old;
    for (int i = 0; i < 4; ++i) old.member(with_zeros("M" + std::to_string(i) + ".DAT"), pattern(4'000'000 + i));
    std::string before = old.bytes();
    // Member 1 reads 1000 of its bytes: dead bytes for the compaction to drop.
    before.replace(64 + 20, 4, std::string("\xe8\x03\0\0", 4));
    const std::vector<std::string> files = {file("NEW.DAT", pattern(3'000'000))};
    const writer::Chooser first = [](std::span<const folder::EntryFields>) { return writer::Choice{{1}, {}}; };
    const std::vector<std::pair<std::string, std::function<writer::WriteOutcome()>>> edits = {
        {"add", [&] { return writer::add_to_folder({folder(), {files.begin(), files.end()}}); }},
        {"delete", [&] { return writer::delete_members({.folder = folder()}, first); }},
        {"rename", [&] { return writer::rename_member({.folder = folder()}, "M3.DAT", "LAST.DAT"); }},
        {"compact", [&] { return writer::compact_folder({.folder = folder()}); }},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        kill_at_random(before, edit);
    }
}

}  // namespace
