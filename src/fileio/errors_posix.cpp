/*
 * Turns an errno value into an error number of the report by a linear search through a constant
 * table. The matching row gives a pair of numbers, and number_for picks from the pair by the
 * operation that failed, so the table itself says nothing about closing. A value without a row
 * takes the same path with unknown_error. The function keeps no state and does not read errno
 * itself: the caller passes the value in. The Windows table defines the same function, so a
 * program can link only one of the two.
 */
#include "fileio/errors.hpp"

#include <array>
#include <cerrno>

namespace fileio {
namespace {

using report::ErrorNumber;

// One line of the table. The search stops at the first match, so a second row for the same errno
// would have no effect.
struct Row {
    int os_error;
    Meaning meaning;
};

// By meaning, not by name: no room for a new file is "Too many files" when a
// file is made, a full disk is "Disk full" when bytes are written; a refusal
// that another holder of the file causes is a sharing violation.
constexpr std::array meanings{
    Row{ENOENT, {ErrorNumber::path_not_found, ErrorNumber::path_not_found}},
    Row{ENOTDIR, {ErrorNumber::path_not_found, ErrorNumber::path_not_found}},
    Row{EACCES, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    Row{EPERM, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    Row{EISDIR, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    Row{EMFILE, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    Row{ENFILE, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    Row{ELOOP, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    Row{EEXIST, {ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error}},
    Row{EBUSY, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    Row{ETXTBSY, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    Row{EAGAIN, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    Row{EROFS, {ErrorNumber::permission_denied, ErrorNumber::permission_denied}},
    Row{ENOSPC, {ErrorNumber::too_many_files, ErrorNumber::disk_full}},
    Row{EDQUOT, {ErrorNumber::too_many_files, ErrorNumber::disk_full}},
    Row{EFBIG, {ErrorNumber::path_file_access_error, ErrorNumber::disk_full}},
    Row{EIO, {ErrorNumber::device_io_error, ErrorNumber::device_io_error}},
    Row{ENOMEM, {ErrorNumber::out_of_memory, ErrorNumber::out_of_memory}},
    Row{ENXIO, {ErrorNumber::device_unavailable, ErrorNumber::device_unavailable}},
    Row{ENODEV, {ErrorNumber::device_unavailable, ErrorNumber::device_unavailable}},
    Row{ENOMEDIUM, {ErrorNumber::disk_not_ready, ErrorNumber::disk_not_ready}},
    Row{EMEDIUMTYPE, {ErrorNumber::disk_media_error, ErrorNumber::disk_media_error}},
    Row{ETIMEDOUT, {ErrorNumber::device_timeout, ErrorNumber::device_timeout}},
    Row{ENAMETOOLONG, {ErrorNumber::bad_file_name, ErrorNumber::bad_file_name}},
    Row{EILSEQ, {ErrorNumber::bad_file_name, ErrorNumber::bad_file_name}},
    Row{EINVAL, {ErrorNumber::bad_file_name, ErrorNumber::bad_record_number}},
    Row{ESPIPE, {ErrorNumber::bad_record_number, ErrorNumber::bad_record_number}},
    Row{EOVERFLOW, {ErrorNumber::path_file_access_error, ErrorNumber::bad_record_number}},
    Row{EBADF, {ErrorNumber::bad_file_name_or_number, ErrorNumber::bad_file_name_or_number}},
};

}  // namespace

// ENOSPC, for example, gives too_many_files for an open, disk_full for a transfer and
// path_file_access_error for a close.
ErrorNumber error_number(unsigned long os_error, Operation operation)
{
    for (const Row& row : meanings) {
        // The errno macros are ints, while the parameter is unsigned long to suit both platforms;
        // the cast makes both sides of the comparison the same type.
        if (static_cast<unsigned long>(row.os_error) == os_error) return number_for(row.meaning, operation);
    }
    // Zero also ends here, since no errno macro is zero. Both halves of unknown_error are equal,
    // so the result is path_file_access_error whatever the operation.
    return number_for(unknown_error, operation);
}

}  // namespace fileio
