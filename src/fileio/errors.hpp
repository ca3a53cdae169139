#pragma once
// What each error of the operating system (errno, or Windows' last error)
// means as an error number of the report; one table for each platform.

#include "report/failure.hpp"

namespace fileio {

enum class Operation { open, transfer, close };

// What one error means when a file is opened, and when bytes move.
struct Meaning {
    report::ErrorNumber on_open;
    report::ErrorNumber on_transfer;
};

// An error the table does not know is an access error.
inline constexpr Meaning unknown_error{report::ErrorNumber::path_file_access_error,
                                       report::ErrorNumber::path_file_access_error};

// The number for `operation`. A refused close is a sharing violation or an
// access error, nothing else.
report::ErrorNumber number_for(Meaning meaning, Operation operation);

report::ErrorNumber error_number(unsigned long os_error, Operation operation);

}  // namespace fileio
