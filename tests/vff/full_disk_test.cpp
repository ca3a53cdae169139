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

#include "vff_support.hpp"

namespace {

using namespace test;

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
    const Result result = run_vff(dir.path(), {"-q", "-d", "disk", "f.tv1"});
    const std::string full = windows ? "Disk full" : "No space left on device";
    EXPECT_EQ(result.err, "vff: f.tv1: BIG: error: cannot write it: " + full + "\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(names_in(dir / "disk"), (std::vector<std::string>{"A", "BIG", "C"}));
    EXPECT_EQ(read_file(dir / "disk" / "A"), small);
    EXPECT_EQ(read_file(dir / "disk" / "BIG"), "the old BIG, kept whole");
    EXPECT_EQ(read_file(dir / "disk" / "C"), small);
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
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const int null = open("/dev/null", O_RDWR);
                dup2(null, 1);
                dup2(null, 2);
                if (chdir(dir.path().c_str()) != 0) _exit(126);
                execl(VFF_BINARY, VFF_BINARY, "-j", jobs, "-d", "out", "f.tv1", static_cast<char*>(nullptr));
                _exit(127);
            }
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

}  // namespace
