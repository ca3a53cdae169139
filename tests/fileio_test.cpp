#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "fileio/errors.hpp"
#include "fileio/fileio.hpp"
#include "support.hpp"

namespace {

using fileio::Operation;
using report::ErrorNumber;
using report::Failure;
using report::Statement;

constexpr Statement somewhere = Statement::read_name;

// A scratch directory opened as the directory a run works in.
class FileAccess : public ::testing::Test {
protected:
    FileAccess() : fd_(open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), here_(fd_) {}
    ~FileAccess() override { close(fd_); }

    fileio::File open_existing(const std::string& name, const std::string& bytes)
    {
        test::write_file(dir_ / name, bytes);
        return std::move(*fileio::open_for_reading(here_, name, somewhere));
    }

    template <class F>
    static ErrorNumber failure_of(F&& operation)
    {
        try {
            operation();
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.where, somewhere);
            return failure.number;
        }
        ADD_FAILURE() << "no failure";
        return {};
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
    file.read(value, 8, somewhere);
    EXPECT_EQ(text(value), std::string("89\0\0", 4));
    std::array<std::byte, 2> next;
    file.read_next(next, somewhere);
    EXPECT_EQ(text(next), std::string(2, '\0'));
    file.read(value, fileio::max_offset, somewhere);
    EXPECT_EQ(text(value), std::string(4, '\0'));
    file.read(value, 2, somewhere);
    file.read_next(next, somewhere);
    EXPECT_EQ(text(next), "67");
}

TEST_F(FileAccess, OffsetsOutsideTheBoundFailBeforeTheFileIsTouched)
{
    fileio::File file = open_existing("F", "0123456789");
    std::array<std::byte, 1> value{std::byte{'x'}};
    EXPECT_EQ(failure_of([&] { file.read(value, -1, somewhere); }), ErrorNumber::bad_record_number);
    EXPECT_EQ(failure_of([&] { file.read(value, INT32_MIN, somewhere); }), ErrorNumber::bad_record_number);
    EXPECT_EQ(failure_of([&] { file.read(value, fileio::max_offset + 1, somewhere); }),
              ErrorNumber::bad_record_number);
    EXPECT_EQ(value[0], std::byte{'x'});
}

TEST_F(FileAccess, NameRules)
{
    EXPECT_EQ(failure_of([&] { fileio::open_for_reading(here_, "", somewhere); }),
              ErrorNumber::bad_file_name_or_number);
    EXPECT_EQ(failure_of([&] { fileio::open_for_reading(here_, "A*.TV1", somewhere); }), ErrorNumber::bad_file_name);
    EXPECT_EQ(failure_of([&] { fileio::open_for_reading(here_, "A?.TV1", somewhere); }), ErrorNumber::bad_file_name);
    EXPECT_FALSE(fileio::open_for_reading(here_, "MISSING", somewhere).has_value());
    EXPECT_TRUE(dir_.names().empty());
}

TEST_F(FileAccess, LengthIsTheTrueSize)
{
    EXPECT_EQ(open_existing("EMPTY", "").length(somewhere), 0);
    test::write_file(dir_ / "BIG", "");
    ASSERT_EQ(truncate((dir_ / "BIG").c_str(), (std::int64_t{1} << 32) + 1), 0);
    EXPECT_EQ(fileio::open_for_reading(here_, "BIG", somewhere)->length(somewhere), (std::int64_t{1} << 32) + 1);
}

TEST_F(FileAccess, WritingEmptiesAnExistingFileFirst)
{
    fileio::File source = open_existing("SOURCE", "0123456789");
    test::write_file(dir_ / "OUT", std::string(100, 'z'));
    fileio::File out = fileio::open_for_writing(here_, "OUT", source, somewhere);
    fileio::copy(source, 0, 10, out, somewhere, somewhere);
    out.close(somewhere);
    EXPECT_EQ(test::read_file(dir_ / "OUT"), "0123456789");
}

TEST_F(FileAccess, CopyStopsAtTheOffsetBoundAfterTheBytesBeforeIt)
{
    fileio::File source = open_existing("SOURCE", "0123456789");
    fileio::File out = fileio::open_for_writing(here_, "OUT", source, somewhere);
    EXPECT_EQ(failure_of([&] { fileio::copy(source, fileio::max_offset - 2, 5, out, somewhere, somewhere); }),
              ErrorNumber::bad_record_number);
    out.close(somewhere);
    EXPECT_EQ(test::read_file(dir_ / "OUT"), std::string(3, '\0'));
}

TEST(ErrorTable, OperatingSystemErrorsMapByMeaning)
{
    const struct {
        int os_error;
        Operation operation;
        ErrorNumber number;
    } cases[] = {
        {ENOENT, Operation::open, ErrorNumber::path_not_found},
        {ENOTDIR, Operation::open, ErrorNumber::path_not_found},
        {EACCES, Operation::open, ErrorNumber::path_file_access_error},
        {EISDIR, Operation::open, ErrorNumber::path_file_access_error},
        {EMFILE, Operation::open, ErrorNumber::path_file_access_error},
        {ENFILE, Operation::open, ErrorNumber::path_file_access_error},
        {EBUSY, Operation::open, ErrorNumber::permission_denied},
        {ETXTBSY, Operation::open, ErrorNumber::permission_denied},
        {EROFS, Operation::open, ErrorNumber::permission_denied},
        {ENOSPC, Operation::open, ErrorNumber::too_many_files},
        {ENOSPC, Operation::transfer, ErrorNumber::disk_full},
        {EDQUOT, Operation::transfer, ErrorNumber::disk_full},
        {EFBIG, Operation::transfer, ErrorNumber::disk_full},
        {EIO, Operation::transfer, ErrorNumber::device_io_error},
        {ENOMEM, Operation::open, ErrorNumber::out_of_memory},
        {ENXIO, Operation::open, ErrorNumber::device_unavailable},
        {ENOMEDIUM, Operation::transfer, ErrorNumber::disk_not_ready},
        {EMEDIUMTYPE, Operation::transfer, ErrorNumber::disk_media_error},
        {ENAMETOOLONG, Operation::open, ErrorNumber::bad_file_name},
        {ESPIPE, Operation::transfer, ErrorNumber::bad_record_number},
        {EBADF, Operation::transfer, ErrorNumber::bad_file_name_or_number},
        {EPROTO, Operation::transfer, ErrorNumber::path_file_access_error},
        {EIO, Operation::close, ErrorNumber::path_file_access_error},
        {ENOSPC, Operation::close, ErrorNumber::path_file_access_error},
        {EBUSY, Operation::close, ErrorNumber::permission_denied},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileio::error_number(static_cast<unsigned long>(c.os_error), c.operation), c.number)
            << "errno " << c.os_error << ", operation " << static_cast<int>(c.operation);
    }
}

}  // namespace
