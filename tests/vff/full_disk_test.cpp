// A real full disk: a small tmpfs as the output directory. A member that does
// not fit leaves nothing behind, under its name or any other, and the members
// that fit are written.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vff_support.hpp"

namespace {

using namespace test;

std::vector<std::string> names_in(const fs::path& directory)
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
