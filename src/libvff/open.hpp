#pragma once
// The open every vff_open_ call makes, here so that vff_open_path, the one
// call that opens a file by its path, lives in a file of its own.

#include <memory>

#include "folder/reader.hpp"
#include "vff.h"

namespace libvff {

// Reads the directory from `source` into a new vff_folder, which keeps the
// source.
vff_error open_over(std::unique_ptr<folder::Source> source, vff_folder** out);

}  // namespace libvff
