// A real full disk: a small tmpfs as the output directory. A member that does
// not fit leaves nothing behind, under its name or any other, and the members
// that fit are written. And a kill in the middle of a member.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "vff_support.hpp"

namespace {

using namespace test;

// vff started in `dir` with `arguments`, its output thrown away.
pid_t start_vff_quietly(const test::fs::path& dir, std::vector<std::string> arguments)
{
    const pid_t child = fork();
    if (child != 0) return child;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    arguments.insert(arguments.begin(), VFF_BINARY);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(VFF_BINARY, argv.data());
    _exit(127);
}

std::vector<std::string> names_in(const test::fs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SmallDisk {
public:
    SmallDisk(const fs::path& at, const char* size) : at_(at)
    {
        fs::create_directory(at);
        const std::string options = std::string("size=") + size + ",mode=0777";
        mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_) refusal_ = std::strerror(errno);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk()
    {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string refusal_;
};

TEST(FullDisk, AMemberThatDoesNotFitLeavesNothingBehind)
{
    TempDir dir;
    SmallDisk disk(dir / "disk", "256k");
    if (!disk.mounted()) GTEST_SKIP() << "the system does not let this test mount a tmpfs (" << disk.refusal() << ")";
    const std::string small = pattern(16 << 10);
    write_file(dir / "f.tv1", FolderBuilder().member("A", small).member("BIG", pattern(1 << 20)).member("C", small).bytes());
    write_file(dir / "disk" / "BIG", "the old BIG, kept whole");
    const std::string full = windows ? "Disk full" : "No space left on device";
    // One member at a time, the small ones find room once BIG has failed.
    const Result result = run_vff(dir.path(), {"-q", "-j", "1", "-d", "disk", "f.tv1"});
    EXPECT_EQ(result.err, "vff: f.tv1: BIG: error: cannot write it: " + full + "\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(names_in(dir / "disk"), (std::vector<std::string>{"A", "BIG", "C"}));
    EXPECT_EQ(read_file(dir / "disk" / "A"), small);
    EXPECT_EQ(read_file(dir / "disk" / "BIG"), "the old BIG, kept whole");
    EXPECT_EQ(read_file(dir / "disk" / "C"), small);
    // Several at once, a small one may meet the disk while BIG fills it;
    // whatever fails leaves nothing of its own.
    fs::remove(dir / "disk" / "A");
    fs::remove(dir / "disk" / "C");
    const Result at_once = run_vff(dir.path(), {"-q", "-j", "4", "-d", "disk", "f.tv1"});
    EXPECT_EQ(at_once.status, 2);
    EXPECT_NE(at_once.err.find("vff: f.tv1: BIG: error: cannot write it: " + full + "\n"), std::string::npos) << at_once.err;
    EXPECT_EQ(read_file(dir / "disk" / "BIG"), "the old BIG, kept whole");
    for (const std::string& name : names_in(dir / "disk")) {
        EXPECT_TRUE(name == "BIG" || ((name == "A" || name == "C") && read_file(dir / "disk" / name) == small)) << name;
    }
}

// A change in place that fails past the old end (the file size limit, a
// full disk) leaves the folder file as it was, and room for the next run.
TEST(FullDisk, AFailedUpdateInPlaceLeavesTheFileAsItWas)
{
    if (windows) GTEST_SKIP() << "no file size limit or tmpfs under Wine";
    TempDir dir;
    SmallDisk disk(dir / "disk", "256k");
    const std::string folder = FolderBuilder().member("A.DAT", pattern(500)).member("B.DAT", "b").bytes();
    write_file(dir / "A.DAT", pattern(300'000));
    write_file(dir / "B.DAT", "bb");
    const struct {
        const char* what;
        const char* at;
        std::optional<rlim_t> file_size_limit;
        const char* refusal;
    } cases[] = {
        {"past the file size limit", "F.TV1", 100'000, "File too large"},
        {"on a full disk", "disk/F.TV1", std::nullopt, "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.at).starts_with("disk/") && !disk.mounted()) {
            GTEST_SKIP() << "the system does not let this test mount a tmpfs (" << disk.refusal() << ")";
        }
        write_file(dir / c.at, folder);
        RunOptions options;
        options.file_size_limit = c.file_size_limit;
        const Result result = run_vff(dir.path(), {"-u", "--in-place", c.at, "A.DAT"}, options);
        EXPECT_EQ(result.err, std::string("vff: ") + c.at + ": A.DAT: error: cannot write it where it lies: " + c.refusal + "\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(read_file(dir / c.at) == folder) << fs::file_size(dir / c.at) << " bytes, not " << folder.size();
        const Result next = run_vff(dir.path(), {"-uq", c.at, "B.DAT"}, options);
        EXPECT_EQ(next.status, 0) << next.err;
    }
}

// An interrupt or termination while a change in place is written leaves
// the folder file as it was; one that comes too late, the new one.
TEST(Interrupted, AnUpdateInPlaceLeavesTheFileAsItWasOrNew)
{
    if (windows) GTEST_SKIP() << "Wine's signals are not the test's";
    TempDir dir;
    const std::string folder = FolderBuilder().member("A.DAT", "old").member("B.DAT", "b").bytes();
    {
        std::ofstream big(dir / "A.DAT", std::ios::binary);
        const std::string part = pattern(1 << 20);
        for (int i = 0; i < 192; ++i) big << part;
    }
    bool interrupted = false;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        for (const int delay_ms : {20, 60, 120, 250}) {
            SCOPED_TRACE("signal " + std::to_string(signal_number) + " after " + std::to_string(delay_ms) + " ms");
            write_file(dir / "F.TV1", folder);
            const pid_t child = start_vff_quietly(dir.path(), {"-uq", "--in-place", "F.TV1", "A.DAT"});
            ASSERT_GE(child, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            kill(child, signal_number);
            int status = 0;
            waitpid(child, &status, 0);
            const std::uintmax_t new_size = folder.size() + (std::uintmax_t{192} << 20);
            const std::uintmax_t size = fs::file_size(dir / "F.TV1");
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(WTERMSIG(status), signal_number);
                // After the entries are flushed the change stands, whatever comes.
                EXPECT_TRUE(size == new_size || read_file(dir / "F.TV1") == folder) << size << " bytes: neither old nor new";
                if (size != new_size) interrupted = true;
            } else {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                EXPECT_EQ(size, new_size);
            }
            EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"A.DAT", "F.TV1"}));
        }
    }
    EXPECT_TRUE(interrupted) << "no signal came while the change was written";
}

}  // namespace

namespace {

using namespace test;

// A kill at any point of a member's copy: its name holds the old file or the
// whole new one, never a part; what a kill leaves is a temporary file.
TEST(Kill, AKilledExtractionNeverLeavesHalfAMemberUnderItsName)
{
    if (windows) GTEST_SKIP() << "Wine cannot be killed in the middle of a system call from here";
    TempDir dir;
    // With -j, several members are copied at once, each to be whole or absent.
    const std::vector<std::string> names = {"BIG", "BIG2", "BIG3", "BIG4"};
    const std::string big = pattern(48 << 20);
    FolderBuilder built;
    for (std::size_t i = 0; i < names.size(); ++i) built.member(names[i], big.substr(i, (12 << 20) + i));
    write_file(dir / "f.tv1", built.bytes());
    for (const char* jobs : {"1", "4"}) {
        for (const int delay_ms : {0, 5, 20, 60, 150}) {
            SCOPED_TRACE(std::string("-j ") + jobs + ", after " + std::to_string(delay_ms) + " ms");
            fs::remove_all(dir / "out");
            fs::create_directory(dir / "out");
            for (const std::string& name : names) write_file(dir / "out" / name, "old");
            const pid_t child = start_vff_quietly(dir.path(), {"-j", jobs, "-d", "out", "f.tv1"});
            ASSERT_GE(child, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::string now = read_file(dir / "out" / names[i]);
                EXPECT_TRUE(now == "old" || now == big.substr(i, (12 << 20) + i)) << names[i] << ": " << now.size() << " bytes";
            }
            for (const std::string& name : names_in(dir / "out")) {
                EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end() || name.starts_with(".tmp-")) << name;
            }
        }
    }
}

// Many small members, whose files are made and filled a thread ahead of the
// one that puts them in place: a kill at any point leaves each name its old
// file or the member's whole bytes, and no other file but a temporary one
// (a file that replaces an old one takes a temporary name first).
TEST(Kill, AKilledExtractionOfSmallMembersLeavesOldFilesOrWholeOnes)
{
    if (windows) GTEST_SKIP() << "Wine cannot be killed in the middle of a system call from here";
    TempDir dir;
    constexpr int count = 3000;
    const auto name_of = [](int i) { return "M" + std::to_string(i) + ".DAT"; };
    FolderBuilder built;
    for (int i = 0; i < count; ++i) built.member(name_of(i), pattern(64 + i % 7).substr(i % 5));
    write_file(dir / "f.tv1", built.bytes());
    bool cut_short = false;
    for (const int delay_ms : {0, 2, 10, 30, 60, 120}) {
        SCOPED_TRACE("after " + std::to_string(delay_ms) + " ms");
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        for (int i = 0; i < count; i += 2) write_file(dir / "out" / name_of(i), "old");
        const pid_t child = start_vff_quietly(dir.path(), {"-j", "4", "-d", "out", "f.tv1"});
        ASSERT_GE(child, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) cut_short = true;
        const std::vector<std::string> left = names_in(dir / "out");
        for (int i = 0; i < count; ++i) {
            if (i % 2 == 1 && std::find(left.begin(), left.end(), name_of(i)) == left.end()) continue;
            const std::string now = read_file(dir / "out" / name_of(i));
            EXPECT_TRUE((i % 2 == 0 && now == "old") || now == pattern(64 + i % 7).substr(i % 5))
                << name_of(i) << ": " << now.size() << " bytes";
        }
        for (const std::string& name : left) {
            const bool a_member = name.starts_with("M") && name.ends_with(".DAT") && name.size() <= 9 &&
                                  std::all_of(name.begin() + 1, name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
            EXPECT_TRUE(a_member || name.starts_with(".tmp-")) << "a file of the run's own is left: " << name;
        }
    }
    EXPECT_TRUE(cut_short) << "no kill came while the members were written";
}

}  // namespace
