#include <gtest/gtest.h>

#include <cerrno>

#include "kelpo/errors.hpp"
#include "kelpo/report.hpp"

namespace {

using kelpo::ErrorNumber;
using kelpo::Statement;
using kelpo::Operation;

TEST(Report, EveryNumberHasItsTextAndOthersAreUnprintable)
{
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {7, "Out of memory"},           {24, "Device timeout"},
        {25, "Device fault"},           {52, "Bad file name or number"},
        {57, "Device I/O error"},       {61, "Disk full"},
        {63, "Bad record number"},      {64, "Bad file name"},
        {67, "Too many files"},         {68, "Device unavailable"},
        {70, "Permission denied"},      {71, "Disk not ready"},
        {72, "Disk-media error"},       {75, "Path/File access error"},
        {76, "Path not found"},         {0, "Unprintable error"},
        {53, "Unprintable error"},      {255, "Unprintable error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelpo::message_text(static_cast<ErrorNumber>(c.number)), c.text) << c.number;
    }
}

TEST(Report, ReportIsOneLineAfterAnEmptyOne)
{
    EXPECT_EQ(kelpo::report_text({ErrorNumber::disk_full, Statement::write_member_byte}),
              "\r\nDisk full in module KELPO    at address 0ABC:0285\r\n");
    EXPECT_EQ(kelpo::location_text(Statement::open_folder), "0ABC:007B");
    EXPECT_EQ(kelpo::location_text(Statement::close_folder), "0ABC:02E5");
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
        EXPECT_EQ(kelpo::error_number(static_cast<unsigned long>(c.os_error), c.operation), c.number)
            << "errno " << c.os_error << ", operation " << static_cast<int>(c.operation);
    }
}

TEST(ErrorTable, RefusalsOfTheFileLayerNameTheirStatement)
{
    const fileio::Error error{steps::tag(Statement::write_member_byte), Operation::transfer, ENOSPC};
    const kelpo::Failure failure = kelpo::failure_of(error);
    EXPECT_EQ(failure.number, ErrorNumber::disk_full);
    EXPECT_EQ(failure.where, Statement::write_member_byte);
}

}  // namespace
