#pragma once
// A vff_folder over the caller's callbacks (vff_input): all a build without
// file access needs. It may be read from several threads at once.

#include <memory>

#include "folder/reader.hpp"
#include "vff.h"

namespace libvff {

// A callback's failure: the code it returned.
struct InputError {
    int code;
};

// The caller's callbacks, copied. Their failures are thrown as InputError.
std::unique_ptr<folder::Source> callback_source(const vff_input& input);

}  // namespace libvff
