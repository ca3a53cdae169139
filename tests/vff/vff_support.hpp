#pragma once
// Running the built vff in a scratch directory, and the texts its runs share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support.hpp"

namespace test {

inline Result run_vff(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& options = {})
{
    return run_binary(VFF_BINARY, dir, args, options);
}

// What a run of vff must give: every byte on standard output and on standard
// error, and the exit status.
struct Expected {
    std::string out;
    std::string err;
    int status;
};

// Runs the built vff in `dir` with `args` and checks all that it gives.
inline void expect_run(const fs::path& dir, const std::vector<std::string>& args, const Expected& expected)
{
    const Result result = run_vff(dir, args);
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.err, expected.err);
    EXPECT_EQ(result.status, expected.status);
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
