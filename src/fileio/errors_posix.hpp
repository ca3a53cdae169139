#pragma once
// What each errno means as an error number of the report.

#include "report/failure.hpp"

namespace fileio {

enum class Operation { open, transfer, close };

report::ErrorNumber error_number(int os_error, Operation operation);

}  // namespace fileio
