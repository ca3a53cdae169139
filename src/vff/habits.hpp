#pragma once
// What users of other archivers type that vff does not take: an option of
// theirs, a command word before the folder file, a member named after it.
// Each is told in the usual words, with a line on what vff does instead,
// before anything is read or written.

#include <string_view>

#include "vff/options.hpp"

namespace vff {

// An option CLI11 did not know, as it stands in the arguments ("-xvf" with
// the unknown letter first, "--xyz=1"): "invalid option -- 'x'" or
// "unrecognized option '--xyz=1'", as getopt says them.
UsageError unknown_option(std::string_view argument);

// For the reading modes: raises UsageError for an operand that is not a
// folder file but a command word ("x", "xvf"), the name of a member of
// another operand, or a name after a folder file that does not open (unzip's
// pattern, '*.DAT').
void check_operands(const Options& options);

}  // namespace vff
