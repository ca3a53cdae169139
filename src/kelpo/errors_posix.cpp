#include "kelpo/errors.hpp"

#include <array>
#include <cerrno>

namespace kelpo {
namespace {

// By meaning, not by name: no room for a new file is "Too many files" when a
// file is made, a full disk is "Disk full" when bytes are written; a refusal
// that another holder of the file causes is a sharing violation.
constexpr std::array meanings{
    SystemErrorMeaning{ENOENT, {ErrorNumber::path_not_found, ErrorNumber::path_not_found}},
    SystemErrorMeaning{ENOTDIR, {ErrorNumber::path_not_found, ErrorNumber::path_not_found}},
    SystemErrorMeaning{EACCES, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    SystemErrorMeaning{EPERM, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    SystemErrorMeaning{EISDIR, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    SystemErrorMeaning{EMFILE, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    SystemErrorMeaning{ENFILE, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    SystemErrorMeaning{ELOOP, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    SystemErrorMeaning{EEXIST, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    SystemErrorMeaning{EBUSY, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    SystemErrorMeaning{ETXTBSY, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    SystemErrorMeaning{EAGAIN, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    SystemErrorMeaning{EROFS, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    SystemErrorMeaning{ENOSPC, {ErrorNumber::too_many_files, ErrorNumber::disk_full}},
    SystemErrorMeaning{EDQUOT, {ErrorNumber::too_many_files, ErrorNumber::disk_full}},
    SystemErrorMeaning{EFBIG, {ErrorNumber::path_file_access_error, ErrorNumber::disk_full}},
    SystemErrorMeaning{EIO, {ErrorNumber::device_io_error, ErrorNumber::device_io_error}},
    SystemErrorMeaning{ENOMEM, {ErrorNumber::out_of_memory, ErrorNumber::out_of_memory}},
    SystemErrorMeaning{ENXIO, {ErrorNumber::device_unavailable, ErrorNumber::device_unavailable}},
    SystemErrorMeaning{ENODEV, {ErrorNumber::device_unavailable, ErrorNumber::device_unavailable}},
    SystemErrorMeaning{ENOMEDIUM, {ErrorNumber::disk_not_ready, ErrorNumber::disk_not_ready}},
    SystemErrorMeaning{EMEDIUMTYPE, {ErrorNumber::disk_media_error, ErrorNumber::disk_media_error}},
    SystemErrorMeaning{ETIMEDOUT, {ErrorNumber::device_timeout, ErrorNumber::device_timeout}},
    SystemErrorMeaning{ENAMETOOLONG, {ErrorNumber::bad_file_name, ErrorNumber::bad_file_name}},
    SystemErrorMeaning{EILSEQ, {ErrorNumber::bad_file_name, ErrorNumber::bad_file_name}},
    SystemErrorMeaning{EINVAL, {ErrorNumber::bad_file_name, ErrorNumber::bad_record_number}},
    SystemErrorMeaning{ESPIPE, {ErrorNumber::bad_record_number, ErrorNumber::bad_record_number}},
    SystemErrorMeaning{EOVERFLOW, {ErrorNumber::path_file_access_error, ErrorNumber::bad_record_number}},
    SystemErrorMeaning{EBADF, {ErrorNumber::bad_file_name_or_number, ErrorNumber::bad_file_name_or_number}},
};

}  // namespace

std::span<const SystemErrorMeaning> system_error_meanings()
{
    return meanings;
}

}  // namespace kelpo
