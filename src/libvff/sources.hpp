#pragma once
// What a vff_folder reads from: a file opened by path, or the caller's
// callbacks. Either may be read from several threads at once.

#include <cstdint>
#include <memory>
#include <string_view>

#include "folder/reader.hpp"
#include "vff.h"

namespace libvff {

// A callback's failure: the code it returned.
struct InputError {
    int code;
};

// The file at `path`. Refusals, a missing file among them, are thrown as
// fileio::Error.
std::unique_ptr<folder::Source> file_source(std::string_view path);

// The caller's callbacks, copied. Their failures are thrown as InputError.
std::unique_ptr<folder::Source> callback_source(const vff_input& input);

}  // namespace libvff
