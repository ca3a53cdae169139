#pragma once
// Running the built vff in a scratch directory, and the texts its runs share.

#include <string>
#include <vector>

#include "../support.hpp"

namespace test {

inline Result run_vff(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& options = {})
{
    return run_binary(VFF_BINARY, dir, args, options);
}

inline const std::string checksum_line =
    "The format holds no checksums: \"no problems\" means that the structure is whole, not that the bytes are the "
    "original ones.\n";

inline const std::string usage_hint = "Try 'vff --help' for more information.\n";

// A name field: the name and zero bytes to its twelfth byte.
inline std::string field(const std::string& name)
{
    return name + std::string(12 - name.size(), '\0');
}

// The system's text for "no such file": the tests run on Linux or under Wine (whose texts are its own).
inline const std::string no_such_file = windows ? "File not found" : "No such file or directory";

}  // namespace test
