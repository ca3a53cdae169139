#pragma once
// One run of vff over the folder files its command line names.

#include <string>
#include <vector>

#include "console/stream.hpp"

namespace vff {

// What a vff process sets up before its run, once, in its main: the
// console's standard streams, and for every mode the removal of any new file
// not yet in place when an interrupt or termination ends the program.
void set_up_process();

// `arguments` follow the program's name, in UTF-8; returns the exit status.
int run(const std::vector<std::string>& arguments, console::Stream out, console::Stream err);

}  // namespace vff
