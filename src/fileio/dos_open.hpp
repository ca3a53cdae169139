#pragma once
// Opens by the rules of DOS, for a program that behaves as a DOS tool did:
// its names are looked up as DOS found them, and its output replaces a file
// where it stands.

#include <optional>
#include <string_view>

#include "fileio/fileio.hpp"

namespace fileio {

// Opens an existing file by a DOS name: `\` separates directories as `/`
// does, and each part is looked up as typed, upper-cased, or as any entry
// that matches but for ASCII case. nullopt when no file of that name exists.
std::optional<File> open_for_reading(const Directory& here, std::string_view name, Step where);

// Creates the file, or empties the regular file of that name, for writing from
// offset 0. A link at the name is replaced, never written through; a
// directory, FIFO, socket or device is refused unopened, and so is `keep`
// under any name.
File open_for_writing(const Directory& here, std::string_view name, Step where,
                      std::optional<Identity> keep = std::nullopt);

}  // namespace fileio
