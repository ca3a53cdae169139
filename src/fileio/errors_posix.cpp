#include "fileio/errors_posix.hpp"

#include <array>
#include <cerrno>

namespace fileio {
namespace {

using report::ErrorNumber;

struct Meaning {
    int os_error;
    ErrorNumber on_open;
    ErrorNumber on_transfer;
};

// By meaning, not by name: no room for a new file is "Too many files" when a
// file is made, a full disk is "Disk full" when bytes are written; a refusal
// that another holder of the file causes is a sharing violation.
constexpr std::array meanings{
    Meaning{ENOENT, ErrorNumber::path_not_found, ErrorNumber::path_not_found},
    Meaning{ENOTDIR, ErrorNumber::path_not_found, ErrorNumber::path_not_found},
    Meaning{EACCES, ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error},
    Meaning{EPERM, ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error},
    Meaning{EISDIR, ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error},
    Meaning{EMFILE, ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error},
    Meaning{ENFILE, ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error},
    Meaning{ELOOP, ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error},
    Meaning{EEXIST, ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error},
    Meaning{EBUSY, ErrorNumber::permission_denied, ErrorNumber::permission_denied},
    Meaning{ETXTBSY, ErrorNumber::permission_denied, ErrorNumber::permission_denied},
    Meaning{EAGAIN, ErrorNumber::permission_denied, ErrorNumber::permission_denied},
    Meaning{EROFS, ErrorNumber::permission_denied, ErrorNumber::permission_denied},
    Meaning{ENOSPC, ErrorNumber::too_many_files, ErrorNumber::disk_full},
    Meaning{EDQUOT, ErrorNumber::too_many_files, ErrorNumber::disk_full},
    Meaning{EFBIG, ErrorNumber::path_file_access_error, ErrorNumber::disk_full},
    Meaning{EIO, ErrorNumber::device_io_error, ErrorNumber::device_io_error},
    Meaning{ENOMEM, ErrorNumber::out_of_memory, ErrorNumber::out_of_memory},
    Meaning{ENXIO, ErrorNumber::device_unavailable, ErrorNumber::device_unavailable},
    Meaning{ENODEV, ErrorNumber::device_unavailable, ErrorNumber::device_unavailable},
    Meaning{ENOMEDIUM, ErrorNumber::disk_not_ready, ErrorNumber::disk_not_ready},
    Meaning{EMEDIUMTYPE, ErrorNumber::disk_media_error, ErrorNumber::disk_media_error},
    Meaning{ETIMEDOUT, ErrorNumber::device_timeout, ErrorNumber::device_timeout},
    Meaning{ENAMETOOLONG, ErrorNumber::bad_file_name, ErrorNumber::bad_file_name},
    Meaning{EILSEQ, ErrorNumber::bad_file_name, ErrorNumber::bad_file_name},
    Meaning{EINVAL, ErrorNumber::bad_file_name, ErrorNumber::bad_record_number},
    Meaning{ESPIPE, ErrorNumber::bad_record_number, ErrorNumber::bad_record_number},
    Meaning{EOVERFLOW, ErrorNumber::path_file_access_error, ErrorNumber::bad_record_number},
    Meaning{EBADF, ErrorNumber::bad_file_name_or_number, ErrorNumber::bad_file_name_or_number},
};

}  // namespace

ErrorNumber error_number(int os_error, Operation operation)
{
    ErrorNumber open = ErrorNumber::path_file_access_error;
    ErrorNumber transfer = ErrorNumber::path_file_access_error;
    for (const Meaning& meaning : meanings) {
        if (meaning.os_error == os_error) {
            open = meaning.on_open;
            transfer = meaning.on_transfer;
            break;
        }
    }
    switch (operation) {
    case Operation::open:
        return open;
    case Operation::transfer:
        return transfer;
    case Operation::close:
        // A refused close is a sharing violation or an access error, nothing else.
        return transfer == ErrorNumber::permission_denied ? ErrorNumber::permission_denied
                                                          : ErrorNumber::path_file_access_error;
    }
    return transfer;
}

}  // namespace fileio
