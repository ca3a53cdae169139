#pragma once
// The module's reading of what folder.js holds: a folder file or a member's
// new bytes, each under a number of folder.js's choosing.

#include <cstdint>

#include "vff.h"

namespace web {

// The bytes folder.js keeps under `source`. A read of a slice it does not
// have at hand fails as the input's, and folder.js fetches it and calls again.
vff_input input_of(std::uint32_t source);

}  // namespace web
