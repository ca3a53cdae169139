// The format's extremes: the largest entry count, the largest member.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "kelpo_support.hpp"

namespace {

using test::banner;
using test::FolderBuilder;
using test::run_kelpo;
using test::TempDir;

TEST(Stress, LargestEntryCountOfSmallMembers)
{
    if (test::windows) GTEST_SKIP() << "Wine takes minutes to make 32,767 files; the run's own loop is the same";
    TempDir dir;
    FolderBuilder builder;
    std::string expected = banner;
    for (int i = 1; i <= 32767; ++i) {
        char name[13];
        std::snprintf(name, sizeof name, "M%05d.DAT", i);
        builder.member(name, std::string(static_cast<std::size_t>(i % 17), static_cast<char>(i)));
        expected += std::string(name) + " written\r\n";
    }
    test::write_file(dir / "f.tv1", builder.bytes());
    const auto result = run_kelpo(dir.path(), {"f.tv1"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(dir.names().size(), 32768u);
    for (const int i : {1, 16, 17, 1023, 32767}) {
        char name[13];
        std::snprintf(name, sizeof name, "M%05d.DAT", i);
        EXPECT_EQ(test::read_file(dir / name), std::string(static_cast<std::size_t>(i % 17), static_cast<char>(i)));
    }
}

// Bytes of a file at a few offsets, and the disk it takes.
void expect_zero_filled(const test::fs::path& path, std::int64_t size, const std::string& head)
{
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, size);
    EXPECT_LT(status.st_blocks * 512, 1 << 20) << "zeros were written, not left as a hole";
    const int fd = open(path.c_str(), O_RDONLY);
    std::string bytes(head.size(), 'x');
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(bytes, head);
    for (const std::int64_t at : {std::int64_t(head.size()), size / 2, size - 1}) {
        char byte = 'x';
        EXPECT_EQ(pread(fd, &byte, 1, at), 1);
        EXPECT_EQ(byte, '\0') << at;
    }
    close(fd);
}

TEST(Stress, LargestMemberIsMostlyZerosPastTheEnd)
{
    TempDir dir;
    const std::string folder = FolderBuilder().entry("HUGE", 0, INT32_MAX).bytes();
    test::write_file(dir / "f.tv1", folder);
    const auto result = run_kelpo(dir.path(), {"f.tv1"});
    EXPECT_EQ(result.out, banner + "HUGE written\r\n");
    EXPECT_EQ(result.status, 0);
    expect_zero_filled(dir / "HUGE", INT32_MAX, folder);
}

// Wholly past the end, the largest member cannot keep within the offsets: its
// bytes are zeros up to the last offset, and the next one fails.
TEST(Stress, LargestMemberWhollyPastTheEndStopsAtTheLastOffset)
{
    TempDir dir;
    const std::string folder = FolderBuilder().entry("HUGE", 96, INT32_MAX).bytes();
    test::write_file(dir / "f.tv1", folder);
    const auto result = run_kelpo(dir.path(), {"f.tv1"});
    EXPECT_EQ(result.out, banner + test::report("Bad record number", "0271"));
    EXPECT_EQ(result.status, 2);
    expect_zero_filled(dir / "HUGE", 2'147'483'647 - 96, "");
}

}  // namespace
