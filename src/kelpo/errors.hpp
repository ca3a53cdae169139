#pragma once
// What each error of the operating system (errno, or Windows' last error)
// means as an error number of the report; one table for each platform.

#include <span>

#include "fileio/fileio.hpp"
#include "kelpo/report.hpp"

namespace kelpo {

using fileio::Operation;

// What one error means when a file is opened, and when bytes move.
struct Meaning {
    ErrorNumber on_open;
    ErrorNumber on_transfer;
};

struct SystemErrorMeaning {
    unsigned long system_error;
    Meaning meaning;
};

// The platform's table.
std::span<const SystemErrorMeaning> system_error_meanings();

// The number for `operation`; an error the table does not know is an access
// error, and a refused close is a sharing violation or an access error,
// nothing else.
ErrorNumber error_number(unsigned long system_error, Operation operation);

}  // namespace kelpo
