#pragma once
// A member's stored name as the name of the file it is written to.

#include <optional>
#include <string>
#include <string_view>

#include "folder/names.hpp"

namespace survey {

struct OutputName {
    std::string system;  // for the file layer: UTF-8, or the stored bytes with --raw-names
    std::string shown;   // for people: the code page 437 text in UTF-8
};

// The name kelpo's rules give (trailing blanks dropped, refused names
// refused), lower-cased with `lowercase`. On Windows names are always the
// code page's characters: its file names are UTF-16.
OutputName output_name(const folder::FileName& file, bool lowercase, bool raw);

}  // namespace survey
