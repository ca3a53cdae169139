#pragma once
// -T LIST: the FILEs a list names, one a line, as `find` or `vff -l --names`
// print them.

#include <cstddef>
#include <string>
#include <vector>

#include "folder/folder.hpp"

namespace vff {

// The longest list read: a line for each of the most members a folder file
// holds, each as long as the longest path a system takes. Past it a list is
// no list of FILEs (/dev/zero), and it is refused before it fills the memory.
inline constexpr std::size_t longest_list = static_cast<std::size_t>(folder::max_members) * 4096;
struct ListTooLong {};

// The names in the file `list` ("-": standard input), each ended by a new
// line (a carriage return before it dropped) or with `null_separated` by a
// NUL; empty names are none. A refusal is raised as fileio::Error, a list
// longer than longest_list as ListTooLong.
std::vector<std::string> read_file_list(const std::string& list, bool null_separated);

}  // namespace vff
