#pragma once
// One run of vff over the folder files its command line names.

#include <string>
#include <vector>

#include "console/stream.hpp"

namespace vff {

// `arguments` follow the program's name, in UTF-8; returns the exit status.
int run(const std::vector<std::string>& arguments, console::Stream out, console::Stream err);

}  // namespace vff
