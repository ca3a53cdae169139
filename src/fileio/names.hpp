#pragma once
// Name rules that hold on every platform.

#include <string>
#include <string_view>

#include "report/failure.hpp"

namespace fileio {

// The empty name fails with 52, a name with "*" or "?" with 64.
void check_name(std::string_view name, report::Statement where);

std::string ascii_upper_case(std::string_view text);

}  // namespace fileio
