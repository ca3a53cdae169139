// libvff's writer through its C interface: members put from bytes, from
// paths and from callbacks, committed, refused and aborted, each checked by
// the bytes of the folder file left on disk.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <string>
#include <tuple>
#include <vector>

#include "../support.hpp"
#include "memory_input.hpp"
#include "vff.h"

namespace {

class VffWriter : public testing::Test {
protected:
    ~VffWriter() override { vff_writer_abort(writer_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void start(bool creating)
    {
        vff_writer_abort(writer_);
        const vff_error error = creating ? vff_writer_new(folder_.c_str(), &writer_) : vff_writer_open(folder_.c_str(), &writer_);
        ASSERT_EQ(error, VFF_OK);
    }

    // Commits; a success frees the writer.
    vff_error commit()
    {
        const vff_error error = vff_writer_commit(writer_, &system_error_);
        if (error == VFF_OK) writer_ = nullptr;
        return error;
    }

    std::string refusal() const { return vff_writer_refusal(writer_); }
    std::string folder_bytes() const { return test::read_file(folder_); }

    test::TempDir dir_;
    std::string folder_ = path("F.TV1");
    vff_writer* writer_ = nullptr;
    std::int32_t system_error_ = -1;
};

TEST_F(VffWriter, MakesAFolderFileFromBytesPathsAndCallbacks)
{
    test::write_file(dir_ / "on-disk", "from a file");
    test::write_file(dir_ / "TILES.PAL", "palette");
    Memory memory{test::pattern(100'000)};
    const vff_input input{&memory, memory_size, memory_read};
    test::write_file(folder_, test::FolderBuilder().member("OLD", "an old folder file, replaced").bytes());
    start(true);
    ASSERT_EQ(vff_writer_put_bytes(writer_, "README.TXT", "read me", 7), VFF_OK);
    ASSERT_EQ(vff_writer_put_path(writer_, "NOTES.TXT", path("on-disk").c_str()), VFF_OK);
    ASSERT_EQ(vff_writer_put_path(writer_, nullptr, path("TILES.PAL").c_str()), VFF_OK);
    ASSERT_EQ(vff_writer_put_input(writer_, "MAP01.DAT", &input), VFF_OK);
    ASSERT_EQ(vff_writer_put_bytes(writer_, "EMPTY", nullptr, 0), VFF_OK);
    ASSERT_EQ(commit(), VFF_OK);
    EXPECT_EQ(system_error_, 0);
    EXPECT_EQ(folder_bytes(), test::FolderBuilder()
                                  .member("README.TXT", "read me")
                                  .member("NOTES.TXT", "from a file")
                                  .member("TILES.PAL", "palette")
                                  .member("MAP01.DAT", memory.bytes)
                                  .member("EMPTY", "")
                                  .bytes());
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"F.TV1", "TILES.PAL", "on-disk"}));
}

TEST_F(VffWriter, ReplacesMembersOfAFolderFile)
{
    test::write_file(folder_, test::FolderBuilder().member("A.DAT", "aaaa").member("B.DAT", "bb").bytes());
    start(false);
    ASSERT_EQ(vff_writer_put_bytes(writer_, "a.dat", "xy", 2), VFF_OK);
    ASSERT_EQ(commit(), VFF_OK);
    // In its old place, the rest of the file byte for byte.
    EXPECT_EQ(folder_bytes(), test::FolderBuilder().entry("A.DAT", 128, 2).entry("B.DAT", 132, 2).bytes() + "xyaabb");
}

// The members libvff reads back, in order: name and bytes.
std::vector<std::pair<std::string, std::string>> members_of(const std::string& path)
{
    vff_folder* folder = nullptr;
    EXPECT_EQ(vff_open_path(path.c_str(), &folder, nullptr), VFF_OK);
    std::vector<std::pair<std::string, std::string>> members;
    for (std::uint32_t i = 0; i < vff_count(folder); ++i) {
        vff_entry entry;
        EXPECT_EQ(vff_entry_at(folder, i, &entry), VFF_OK);
        std::string bytes(static_cast<std::size_t>(std::max(entry.data_length, 0)), '\0');
        EXPECT_EQ(vff_read(folder, i, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr), VFF_OK);
        members.emplace_back(entry.name_utf8, bytes);
    }
    vff_close(folder);
    return members;
}

TEST_F(VffWriter, WritesEveryChangeInOrderAtOnce)
{
    using Members = std::vector<std::pair<std::string, std::string>>;
    const std::string two = test::FolderBuilder().member("A.DAT", "aaaa").member("B.DAT", "bb").bytes();
    struct Case {
        const char* what;
        bool creating;
        std::function<void(vff_writer*)> changes;
        Members after;
    };
    const std::vector<Case> cases = {
        {"added and replaced", false,
         [](vff_writer* w) {
             vff_writer_put_bytes(w, "C.DAT", "ccc", 3);
             vff_writer_put_bytes(w, "a.dat", "new", 3);
         },
         {{"A.DAT", "new"}, {"B.DAT", "bb"}, {"C.DAT", "ccc"}}},
        {"removed, renamed, compacted, then added", false,
         [](vff_writer* w) {
             vff_writer_remove(w, "a.dat");
             vff_writer_rename(w, "B.DAT", "\u00C4.DAT");
             vff_writer_compact(w);
             vff_writer_put_bytes(w, "B.DAT", "b again", 7);
         },
         {{"\u00C4.DAT", "bb"}, {"B.DAT", "b again"}}},
        {"made, then renamed and one removed", true,
         [](vff_writer* w) {
             vff_writer_put_bytes(w, "ONE", "1", 1);
             vff_writer_put_bytes(w, "TWO", "22", 2);
             vff_writer_rename(w, "one", "THREE");
             vff_writer_remove(w, "TWO");
         },
         {{"THREE", "1"}}},
        {"made with a name put twice, the later put over the earlier", true,
         [](vff_writer* w) {
             vff_writer_put_bytes(w, "A", "1", 1);
             vff_writer_put_bytes(w, "B", "2", 1);
             vff_writer_put_bytes(w, "a", "33", 2);
         },
         {{"A", "33"}, {"B", "2"}}},
        {"made of nothing, then added to", true, [](vff_writer* w) { vff_writer_compact(w); vff_writer_put_bytes(w, "X", "x", 1); },
         {{"X", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(folder_, two);
        start(c.creating);
        c.changes(writer_);
        ASSERT_EQ(commit(), VFF_OK) << refusal();
        EXPECT_EQ(members_of(folder_), c.after);
        EXPECT_EQ(dir_.names(), (std::vector<std::string>{"F.TV1"}));
    }
    // One refused change refuses them all.
    test::write_file(folder_, two);
    start(false);
    ASSERT_EQ(vff_writer_remove(writer_, "A.DAT"), VFF_OK);
    ASSERT_EQ(vff_writer_rename(writer_, "NONE", "X"), VFF_OK);
    EXPECT_EQ(commit(), VFF_ERROR_REFUSED);
    EXPECT_EQ(refusal(), "NONE: names no member of the folder file");
    EXPECT_EQ(folder_bytes(), two);
}

#ifndef _WIN32
// A commit waits for the writers' lock, then changes what the other writer
// left: both changes are kept.
TEST_F(VffWriter, WaitsForAnotherWriterAndKeepsItsChanges)
{
    test::write_file(folder_, test::FolderBuilder().member("A.DAT", "a").bytes());
    const int held = ::open(folder_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    start(false);
    ASSERT_EQ(vff_writer_put_bytes(writer_, "B.DAT", "b", 1), VFF_OK);
    std::thread committing([&] { EXPECT_EQ(commit(), VFF_OK); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The other writer puts a new folder file in place and lets go.
    test::write_file(dir_ / "other", test::FolderBuilder().member("A.DAT", "a").member("C.DAT", "c").bytes());
    std::filesystem::rename(dir_ / "other", folder_);
    close(held);
    committing.join();
    EXPECT_EQ(members_of(folder_),
              (std::vector<std::pair<std::string, std::string>>{{"A.DAT", "a"}, {"C.DAT", "c"}, {"B.DAT", "b"}}));
}
#endif

TEST_F(VffWriter, RefusesWithThePlannersReasonsAndChangesNothing)
{
    struct Case {
        const char* name;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"", folder_ + ": kelpo would refuse it: the name is empty"},
        {"MAP\u20AC.DAT", "MAP\u20AC.DAT: its name has a character that code page 437 lacks"},
        {"LONGER.NAME.TXT", "LONGER.NAME.TXT: its name is 15 bytes long in code page 437: a member's name holds at most 12"},
        {"A?", "A?: kelpo would refuse it: the name holds a wildcard (* ?)"},
        {"DIR/A.DAT", "DIR/A.DAT: a member's name has no directory in it"},
    };
    const std::string old = test::FolderBuilder().member("OLD", "old").bytes();
    test::write_file(folder_, old);
    const std::string source = path("on-disk");
    test::write_file(source, "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(true);
        ASSERT_EQ(vff_writer_put_bytes(writer_, "GOOD", "x", 1), VFF_OK);
        ASSERT_EQ(vff_writer_put_bytes(writer_, c.name, "x", 1), VFF_OK);
        EXPECT_EQ(commit(), VFF_ERROR_REFUSED);
        EXPECT_EQ(system_error_, 0);
        EXPECT_EQ(refusal(), c.reason);
        EXPECT_EQ(folder_bytes(), old);
        // A name given with a path is the same name, under the same rules.
        start(true);
        ASSERT_EQ(vff_writer_put_path(writer_, c.name, source.c_str()), VFF_OK);
        EXPECT_EQ(commit(), VFF_ERROR_REFUSED);
        EXPECT_EQ(refusal(), c.reason);
    }
    // Only a folder file or an empty file is replaced by a new one.
    test::write_file(folder_, "not a folder file");
    start(true);
    EXPECT_EQ(commit(), VFF_ERROR_REFUSED);
    EXPECT_EQ(refusal(), folder_ + ": exists and is not a folder file, so it is not replaced (remove it first to replace it)");
    start(false);
    ASSERT_EQ(vff_writer_put_bytes(writer_, "A", "x", 1), VFF_OK);
    EXPECT_EQ(commit(), VFF_ERROR_REFUSED);
    EXPECT_EQ(refusal(), folder_ + ": not a folder file");
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"F.TV1", "on-disk"}));
}

// Odd folder files: each member a change does not name reads the same bytes
// after it, or the commit is refused and the file left as it was.
TEST_F(VffWriter, KeepsEveryMemberItDoesNotNameOrRefuses)
{
    const auto build = [](const std::vector<std::tuple<std::string, std::int32_t, std::int32_t>>& entries, const std::string& data) {
        test::FolderBuilder builder;
        for (const auto& [name, offset, length] : entries) builder.entry(name, offset, length);
        return builder.bytes() + data;
    };
    const std::string negative = build({{"A.TXT", 128, 10}, {"NEG.DAT", -1000, 10}}, "0123456789");
    test::write_file(folder_, negative);
    start(false);
    ASSERT_EQ(vff_writer_put_bytes(writer_, "NEW.DAT", "new", 3), VFF_OK);
    ASSERT_EQ(commit(), VFF_OK);
    EXPECT_EQ(folder_bytes(), build({{"A.TXT", 160, 10}, {"NEG.DAT", -1000, 10}, {"NEW.DAT", 170, 3}}, "0123456789new"));

    struct Refused {
        const char* what;
        std::string folder;
        std::function<void(vff_writer*)> change;
        std::string reason;
    };
    const std::vector<Refused> cases = {
        {"a member whose data is another's entry fields", build({{"A.TXT", 112, 8}, {"B.TXT", 128, 5}}, "bravo"),
         [](vff_writer* w) { ASSERT_EQ(vff_writer_put_bytes(w, "B.TXT", "longer", 6), VFF_OK); },
         folder_ + ": member 1 (A.TXT) reads bytes of the header or the directory, which this edit changes; nothing is changed"},
        {"a count with no entry behind it", test::header(1), [](vff_writer* w) { ASSERT_EQ(vff_writer_compact(w), VFF_OK); },
         folder_ + ": the directory of 1 entry runs past the end of the file (it ends at 96, the file at 64); nothing is changed"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(folder_, c.folder);
        start(false);
        c.change(writer_);
        EXPECT_EQ(commit(), VFF_ERROR_REFUSED);
        EXPECT_EQ(refusal(), c.reason);
        EXPECT_EQ(folder_bytes(), c.folder);
    }
}

TEST_F(VffWriter, RefusesItsOwnInputAndTellsTheSystemsError)
{
    const std::string before = test::FolderBuilder().member("A.DAT", "a").bytes();
    test::write_file(folder_, before);
    start(false);
    ASSERT_EQ(vff_writer_put_path(writer_, "A.DAT", folder_.c_str()), VFF_OK);
    EXPECT_EQ(commit(), VFF_ERROR_REFUSED);
    EXPECT_EQ(refusal(), folder_ + ": is the folder file itself");
    start(true);
    const std::string missing = path("missing");
    ASSERT_EQ(vff_writer_put_path(writer_, nullptr, missing.c_str()), VFF_OK);
    EXPECT_EQ(commit(), VFF_ERROR_SYSTEM);
    EXPECT_EQ(system_error_, ENOENT);
    EXPECT_EQ(refusal(), missing + ": cannot open it: " + std::strerror(ENOENT));
    EXPECT_EQ(folder_bytes(), before);
}

TEST_F(VffWriter, CarriesACallbacksFailureAndLeavesNothingBehind)
{
    const std::string before = test::FolderBuilder().member("A.DAT", "a").bytes();
    test::write_file(folder_, before);
    Memory memory{"new bytes", 42};
    const vff_input input{&memory, memory_size, memory_read};
    start(false);
    ASSERT_EQ(vff_writer_put_input(writer_, "A.DAT", &input), VFF_OK);
    EXPECT_EQ(commit(), VFF_ERROR_INPUT);
    EXPECT_EQ(system_error_, 42);
    EXPECT_EQ(folder_bytes(), before);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"F.TV1"}));
}

// Opened where no folder file is, a writer's puts make one, as vff -r does;
// its other changes have no members to change.
TEST_F(VffWriter, PutsIntoAMissingFolderFileMakeIt)
{
    start(false);
    ASSERT_EQ(vff_writer_put_bytes(writer_, "A.DAT", "aaa", 3), VFF_OK);
    ASSERT_EQ(commit(), VFF_OK);
    EXPECT_TRUE(folder_bytes() == test::FolderBuilder().member(std::string("A.DAT") + std::string(7, '\0'), "aaa").bytes());
    folder_ = path("MISSING.TV1");
    start(false);
    ASSERT_EQ(vff_writer_compact(writer_), VFF_OK);
    EXPECT_EQ(commit(), VFF_ERROR_SYSTEM);
    EXPECT_EQ(refusal(), folder_ + ": cannot open it: No such file or directory");
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"F.TV1"});
}

TEST_F(VffWriter, RefusesMissingArguments)
{
    vff_writer* writer = reinterpret_cast<vff_writer*>(1);
    EXPECT_EQ(vff_writer_new(nullptr, &writer), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(writer, nullptr);
    EXPECT_EQ(vff_writer_open(folder_.c_str(), nullptr), VFF_ERROR_ARGUMENT);
    start(true);
    const vff_input no_callbacks{nullptr, nullptr, nullptr};
    EXPECT_EQ(vff_writer_put_bytes(writer_, nullptr, "x", 1), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_writer_put_bytes(writer_, "A", nullptr, 1), VFF_ERROR_ARGUMENT);
    // More bytes than a member can hold, or than memory can: no callback is involved.
    for (const std::size_t size : {SIZE_MAX, std::size_t{1} << 63, std::size_t{INT32_MAX} + 1}) {
        EXPECT_EQ(vff_writer_put_bytes(writer_, "A", "x", size), VFF_ERROR_ARGUMENT) << size;
    }
    EXPECT_EQ(vff_writer_put_path(writer_, "A", nullptr), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_writer_put_input(writer_, "A", &no_callbacks), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_writer_remove(writer_, nullptr), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_writer_rename(writer_, "A", nullptr), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_writer_compact(nullptr), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(vff_writer_commit(nullptr, &system_error_), VFF_ERROR_ARGUMENT);
    EXPECT_EQ(std::string(vff_writer_refusal(nullptr)), "");
    vff_writer_abort(nullptr);
    EXPECT_EQ(std::string(vff_version()), "1.2.0");
}

}  // namespace
