#pragma once
// The open every vff_open_ call makes, here so that vff_open_path, the one
// call that opens a file by its path, lives in a file of its own.

#include <cstdint>
#include <memory>

#include "folder/reader.hpp"
#include "vff.h"

namespace libvff {

// Reads and surveys the directory from `source` into a new vff_folder, which
// keeps the source; `flags` are vff_open_path_with's.
vff_error open_over(std::unique_ptr<folder::Source> source, std::uint32_t flags, vff_folder** out);

}  // namespace libvff
