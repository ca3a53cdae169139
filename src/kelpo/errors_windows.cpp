#include <windows.h>

#include <array>

#include "kelpo/errors.hpp"

namespace kelpo {
namespace {

// By meaning, as on DOS, whose errors these descend from.
constexpr std::array meanings{
    SystemErrorMeaning{ERROR_FILE_NOT_FOUND, {ErrorNumber::path_not_found, ErrorNumber::path_not_found}},
    SystemErrorMeaning{ERROR_PATH_NOT_FOUND, {ErrorNumber::path_not_found, ErrorNumber::path_not_found}},
    SystemErrorMeaning{ERROR_BAD_PATHNAME, {ErrorNumber::path_not_found, ErrorNumber::path_not_found}},
    SystemErrorMeaning{ERROR_TOO_MANY_OPEN_FILES, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    SystemErrorMeaning{ERROR_ACCESS_DENIED, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    SystemErrorMeaning{ERROR_FILE_EXISTS, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    SystemErrorMeaning{ERROR_ALREADY_EXISTS, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    SystemErrorMeaning{ERROR_INVALID_HANDLE, {ErrorNumber::bad_file_name_or_number, ErrorNumber::bad_file_name_or_number}},
    SystemErrorMeaning{ERROR_NOT_ENOUGH_MEMORY, {ErrorNumber::out_of_memory, ErrorNumber::out_of_memory}},
    SystemErrorMeaning{ERROR_OUTOFMEMORY, {ErrorNumber::out_of_memory, ErrorNumber::out_of_memory}},
    SystemErrorMeaning{ERROR_INVALID_DRIVE, {ErrorNumber::device_unavailable, ErrorNumber::device_unavailable}},
    SystemErrorMeaning{ERROR_BAD_UNIT, {ErrorNumber::device_unavailable, ErrorNumber::device_unavailable}},
    SystemErrorMeaning{ERROR_DEV_NOT_EXIST, {ErrorNumber::device_unavailable, ErrorNumber::device_unavailable}},
    SystemErrorMeaning{ERROR_WRITE_PROTECT, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    SystemErrorMeaning{ERROR_SHARING_VIOLATION, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    SystemErrorMeaning{ERROR_LOCK_VIOLATION, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    SystemErrorMeaning{ERROR_NOT_READY, {ErrorNumber::disk_not_ready, ErrorNumber::disk_not_ready}},
    SystemErrorMeaning{ERROR_NOT_DOS_DISK, {ErrorNumber::disk_media_error, ErrorNumber::disk_media_error}},
    SystemErrorMeaning{ERROR_SECTOR_NOT_FOUND, {ErrorNumber::disk_media_error, ErrorNumber::disk_media_error}},
    SystemErrorMeaning{ERROR_CRC, {ErrorNumber::disk_media_error, ErrorNumber::disk_media_error}},
    SystemErrorMeaning{ERROR_WRITE_FAULT, {ErrorNumber::device_fault, ErrorNumber::device_fault}},
    SystemErrorMeaning{ERROR_READ_FAULT, {ErrorNumber::device_io_error, ErrorNumber::device_io_error}},
    SystemErrorMeaning{ERROR_GEN_FAILURE, {ErrorNumber::device_io_error, ErrorNumber::device_io_error}},
    SystemErrorMeaning{ERROR_SEM_TIMEOUT, {ErrorNumber::device_timeout, ErrorNumber::device_timeout}},
    SystemErrorMeaning{ERROR_HANDLE_DISK_FULL, {ErrorNumber::too_many_files, ErrorNumber::disk_full}},
    SystemErrorMeaning{ERROR_DISK_FULL, {ErrorNumber::too_many_files, ErrorNumber::disk_full}},
    SystemErrorMeaning{ERROR_CANNOT_MAKE, {ErrorNumber::too_many_files, ErrorNumber::too_many_files}},
    SystemErrorMeaning{ERROR_NOT_ENOUGH_QUOTA, {ErrorNumber::too_many_files, ErrorNumber::disk_full}},
    SystemErrorMeaning{ERROR_FILE_TOO_LARGE, {ErrorNumber::path_file_access_error, ErrorNumber::disk_full}},
    SystemErrorMeaning{ERROR_INVALID_NAME, {ErrorNumber::bad_file_name, ErrorNumber::bad_file_name}},
    SystemErrorMeaning{ERROR_FILENAME_EXCED_RANGE, {ErrorNumber::bad_file_name, ErrorNumber::bad_file_name}},
    SystemErrorMeaning{ERROR_DIRECTORY, {ErrorNumber::bad_file_name, ErrorNumber::bad_file_name}},
    SystemErrorMeaning{ERROR_NEGATIVE_SEEK, {ErrorNumber::bad_record_number, ErrorNumber::bad_record_number}},
    SystemErrorMeaning{ERROR_SEEK, {ErrorNumber::bad_record_number, ErrorNumber::bad_record_number}},
};

}  // namespace

std::span<const SystemErrorMeaning> system_error_meanings()
{
    return meanings;
}

}  // namespace kelpo
