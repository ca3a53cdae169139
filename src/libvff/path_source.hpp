#pragma once
// A vff_folder over the file at a path; it may be read from several threads
// at once.

#include <memory>
#include <string_view>

#include "folder/reader.hpp"

namespace libvff {

// Refusals, a missing file among them, are thrown as fileio::Error.
std::unique_ptr<folder::Source> path_source(std::string_view path);

}  // namespace libvff
