#pragma once
// -T LIST: the FILEs a list names, one a line, as `find` or `vff -l --names`
// print them.

#include <string>
#include <vector>

namespace vff {

// The names in the file `list` ("-": standard input), each ended by a new
// line (a carriage return before it dropped) or with `null_separated` by a
// NUL; empty names are none. A refusal is raised as fileio::Error.
std::vector<std::string> read_file_list(const std::string& list, bool null_separated);

}  // namespace vff
