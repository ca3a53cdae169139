// Opening a plain path as it is typed: no DOS-style lookup, no case folding.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "fileio/fileio.hpp"
#include "support.hpp"

namespace {

constexpr fileio::Step somewhere{0x2A};
constexpr std::int64_t last = 2'147'483'646;

unsigned long refusal_of(const std::string& path)
{
    try {
        fileio::open_existing(fileio::Directory::current(), path, somewhere);
    } catch (const fileio::Error& error) {
        EXPECT_EQ(error.step, somewhere);
        EXPECT_EQ(error.operation, fileio::Operation::open);
        return error.system_error;
    }
    return 0;
}

TEST(OpenExisting, OpensThePathAsTypedAndRefusesWhatIsNoFile)
{
    const test::TempDir dir;
    test::write_file(dir / "Folder.tv1", "bytes");
    std::filesystem::create_directory(dir / "sub");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

    fileio::File file = fileio::open_existing(fileio::Directory::current(), (dir / "Folder.tv1").string(), somewhere);
    std::array<std::byte, 8> bytes{};
    EXPECT_EQ(file.read(bytes, 0, last, somewhere), 5u);
    EXPECT_EQ(file.length(somewhere), 5);
    // A FIFO without a writer opens at once, and is then no file to read by offset.
    fileio::File fifo = fileio::open_existing(fileio::Directory::current(), (dir / "fifo").string(), somewhere);
    EXPECT_EQ(fifo.length(somewhere), 0);

    EXPECT_EQ(refusal_of((dir / "folder.tv1").string()), static_cast<unsigned long>(ENOENT));
    EXPECT_EQ(refusal_of((dir / "sub").string()), static_cast<unsigned long>(EISDIR));
    EXPECT_EQ(refusal_of((dir / "Folder.tv1" / "x").string()), static_cast<unsigned long>(ENOTDIR));
}

}  // namespace
