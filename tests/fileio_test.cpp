/*
 * Checks reads, copies and lengths where the offset bound is fileio::max_offset, not an argument
 * of the call. The fixture opens a scratch directory and hands it to the open functions, and
 * error_of turns a thrown Error into its errno value after checking the step. Reads by offset and
 * read_next share one file offset, so their order within a test matters.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "fileio/fileio.hpp"
#include "support.hpp"

namespace {

using fileio::Operation;

constexpr fileio::Step somewhere{0x16A};

// A scratch directory opened as the directory a run works in.
class FileAccess : public ::testing::Test {
protected:
    // Follows the order in which the members are declared: the directory is made, then opened,
    // then wrapped.
    FileAccess() : fd_(open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), here_(fd_) {}
    ~FileAccess() override { close(fd_); }

    fileio::File open_existing(const std::string& name, const std::string& bytes)
    {
        test::write_file(dir_ / name, bytes);
        return std::move(*fileio::open_for_reading(here_, name, somewhere));
    }

    // The system error that `operation` raises, with the step it was given.
    template <class F>
    static unsigned long error_of(F&& operation)
    {
        try {
            operation();
        } catch (const fileio::Error& error) {
            EXPECT_EQ(error.step, somewhere);
            return error.system_error;
        }
        ADD_FAILURE() << "no failure";
        return 0;
    }

    test::TempDir dir_;
    int fd_;
    fileio::Directory here_;
};

std::string text(std::span<const std::byte> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST_F(FileAccess, ReadsPastTheEndYieldZerosAndLeaveTheOffsetAtTheEnd)
{
    fileio::File file = open_existing("F", "0123456789");
    std::array<std::byte, 4> value;
    // Only two of the four bytes exist, so the offset ends at 10 and the read_next below finds
    // nothing but zeros.
    file.read(value, 8, somewhere);
    EXPECT_EQ(text(value), std::string("89\0\0", 4));
    std::array<std::byte, 2> next;
    file.read_next(next, somewhere);
    EXPECT_EQ(text(next), std::string(2, '\0'));
    file.read(value, fileio::max_offset, somewhere);
    EXPECT_EQ(text(value), std::string(4, '\0'));
    // Takes bytes 2 to 5 and leaves the offset at 6, so read_next gives "67". It also shows that
    // the read at max_offset before it does not disturb later ones.
    file.read(value, 2, somewhere);
    file.read_next(next, somewhere);
    EXPECT_EQ(text(next), "67");
}

TEST_F(FileAccess, OffsetsOutsideTheBoundFailBeforeTheFileIsTouched)
{
    fileio::File file = open_existing("F", "0123456789");
    std::array<std::byte, 1> value{std::byte{'x'}};
    EXPECT_EQ(error_of([&] { file.read(value, -1, somewhere); }), EOVERFLOW);
    EXPECT_EQ(error_of([&] { file.read(value, INT32_MIN, somewhere); }), EOVERFLOW);
    // max_offset itself is accepted, as the test above shows; one more is the first offset
    // refused.
    EXPECT_EQ(error_of([&] { file.read(value, fileio::max_offset + 1, somewhere); }), EOVERFLOW);
    EXPECT_EQ(value[0], std::byte{'x'});
}

TEST_F(FileAccess, AMissingFileIsNoFailureAndStaysMissing)
{
    EXPECT_FALSE(fileio::open_for_reading(here_, "MISSING", somewhere).has_value());
    EXPECT_TRUE(dir_.names().empty());
}

TEST_F(FileAccess, LengthIsTheTrueSize)
{
    EXPECT_EQ(open_existing("EMPTY", "").length(somewhere), 0);
    test::write_file(dir_ / "BIG", "");
    // One byte more than 2^32, so a length held in 32 bits would read 1.
    ASSERT_EQ(truncate((dir_ / "BIG").c_str(), (std::int64_t{1} << 32) + 1), 0);
    EXPECT_EQ(fileio::open_for_reading(here_, "BIG", somewhere)->length(somewhere), (std::int64_t{1} << 32) + 1);
}

TEST_F(FileAccess, WritingEmptiesAnExistingFileFirst)
{
    fileio::File source = open_existing("SOURCE", "0123456789");
    test::write_file(dir_ / "OUT", std::string(100, 'z'));
    fileio::File out = fileio::open_for_writing(here_, "OUT", somewhere);
    out.copy_from(source, 0, 10, somewhere, somewhere);
    out.close(somewhere);
    EXPECT_EQ(test::read_file(dir_ / "OUT"), "0123456789");
}

TEST_F(FileAccess, CopyStopsAtTheOffsetBoundAfterTheBytesBeforeIt)
{
    fileio::File source = open_existing("SOURCE", "0123456789");
    fileio::File out = fileio::open_for_writing(here_, "OUT", somewhere);
    // The three offsets up to and including max_offset yield zeros past the source's end; the
    // fourth byte asked for is refused, and the three remain in OUT.
    EXPECT_EQ(error_of([&] { out.copy_from(source, fileio::max_offset - 2, 5, somewhere, somewhere); }), EOVERFLOW);
    out.close(somewhere);
    EXPECT_EQ(test::read_file(dir_ / "OUT"), std::string(3, '\0'));
}

}  // namespace
