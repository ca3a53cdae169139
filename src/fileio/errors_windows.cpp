/*
 * Turns a Windows last-error code into an error number of the report, with a constant table
 * searched from the top. Each row pairs a code with the numbers for opening and for moving bytes;
 * number_for then chooses between them, or derives the number for a close. Codes that no row lists
 * are handled as unknown_error, so every code yields a number. The code comes in as an argument
 * and GetLastError is not called here, so a caller has to fetch it before another system call can
 * replace it.
 */
#include <windows.h>

#include <array>

#include "fileio/errors.hpp"

namespace fileio {
namespace {

using report::ErrorNumber;

// One line of the table. A new code needs a row of its own, and its place matters only if the code
// is listed twice: the earlier row is then the one used.
struct Row {
    DWORD os_error;
    // The two numbers differ only where the same code means something else once the file is open,
    // as with a full disk.
    Meaning meaning;
};

// By meaning, as on DOS, whose errors these descend from.
constexpr std::array meanings{
    Row{ERROR_FILE_NOT_FOUND, {ErrorNumber::path_not_found, ErrorNumber::path_not_found}},
    Row{ERROR_PATH_NOT_FOUND, {ErrorNumber::path_not_found, ErrorNumber::path_not_found}},
    Row{ERROR_BAD_PATHNAME, {ErrorNumber::path_not_found, ErrorNumber::path_not_found}},
    Row{ERROR_TOO_MANY_OPEN_FILES, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    Row{ERROR_ACCESS_DENIED, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    Row{ERROR_FILE_EXISTS, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    Row{ERROR_ALREADY_EXISTS, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    Row{ERROR_INVALID_HANDLE, {ErrorNumber::bad_file_name_or_number, ErrorNumber::bad_file_name_or_number}},
    Row{ERROR_NOT_ENOUGH_MEMORY, {ErrorNumber::out_of_memory, ErrorNumber::out_of_memory}},
    Row{ERROR_OUTOFMEMORY, {ErrorNumber::out_of_memory, ErrorNumber::out_of_memory}},
    Row{ERROR_INVALID_DRIVE, {ErrorNumber::device_unavailable, ErrorNumber::device_unavailable}},
    Row{ERROR_BAD_UNIT, {ErrorNumber::device_unavailable, ErrorNumber::device_unavailable}},
    Row{ERROR_DEV_NOT_EXIST, {ErrorNumber::device_unavailable, ErrorNumber::device_unavailable}},
    Row{ERROR_WRITE_PROTECT, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    Row{ERROR_SHARING_VIOLATION, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    Row{ERROR_LOCK_VIOLATION, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    Row{ERROR_NOT_READY, {ErrorNumber::disk_not_ready, ErrorNumber::disk_not_ready}},
    Row{ERROR_NOT_DOS_DISK, {ErrorNumber::disk_media_error, ErrorNumber::disk_media_error}},
    Row{ERROR_SECTOR_NOT_FOUND, {ErrorNumber::disk_media_error, ErrorNumber::disk_media_error}},
    Row{ERROR_CRC, {ErrorNumber::disk_media_error, ErrorNumber::disk_media_error}},
    Row{ERROR_WRITE_FAULT, {ErrorNumber::device_fault, ErrorNumber::device_fault}},
    Row{ERROR_READ_FAULT, {ErrorNumber::device_io_error, ErrorNumber::device_io_error}},
    Row{ERROR_GEN_FAILURE, {ErrorNumber::device_io_error, ErrorNumber::device_io_error}},
    Row{ERROR_SEM_TIMEOUT, {ErrorNumber::device_timeout, ErrorNumber::device_timeout}},
    Row{ERROR_HANDLE_DISK_FULL, {ErrorNumber::too_many_files, ErrorNumber::disk_full}},
    Row{ERROR_DISK_FULL, {ErrorNumber::too_many_files, ErrorNumber::disk_full}},
    Row{ERROR_CANNOT_MAKE, {ErrorNumber::too_many_files, ErrorNumber::too_many_files}},
    Row{ERROR_NOT_ENOUGH_QUOTA, {ErrorNumber::too_many_files, ErrorNumber::disk_full}},
    Row{ERROR_FILE_TOO_LARGE, {ErrorNumber::path_file_access_error, ErrorNumber::disk_full}},
    Row{ERROR_INVALID_NAME, {ErrorNumber::bad_file_name, ErrorNumber::bad_file_name}},
    Row{ERROR_FILENAME_EXCED_RANGE, {ErrorNumber::bad_file_name, ErrorNumber::bad_file_name}},
    Row{ERROR_DIRECTORY, {ErrorNumber::bad_file_name, ErrorNumber::bad_file_name}},
    Row{ERROR_NEGATIVE_SEEK, {ErrorNumber::bad_record_number, ErrorNumber::bad_record_number}},
    Row{ERROR_SEEK, {ErrorNumber::bad_record_number, ErrorNumber::bad_record_number}},
};

}  // namespace

// ERROR_DISK_FULL, for example, gives too_many_files for an open, disk_full for a transfer and
// path_file_access_error for a close. ERROR_SHARING_VIOLATION gives permission_denied for all
// three, because number_for lets that number through at close.
ErrorNumber error_number(unsigned long os_error, Operation operation)
{
    for (const Row& row : meanings) {
        // DWORD is an unsigned long on Windows, so the two compare without a cast.
        if (row.os_error == os_error) return number_for(row.meaning, operation);
    }
    // ERROR_SUCCESS has no row either, so a code of zero is reported as path_file_access_error and
    // not as the absence of an error.
    return number_for(unknown_error, operation);
}

}  // namespace fileio
