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

inline void put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The entry fields of entry `number` changed.
inline std::string with_fields(std::string folder, int number, std::uint32_t offset, std::uint32_t length)
{
    put32(folder, 32 + 32 * number + 16, offset);
    put32(folder, 32 + 32 * number + 20, length);
    return folder;
}

// A folder file whose bytes that the format leaves undefined are set.
inline std::string with_undefined_bytes(std::string folder, int count)
{
    for (std::size_t i = 20; i < 34; ++i) folder[i] = static_cast<char>('a' + i - 20);
    for (std::size_t i = 36; i < 64; ++i) folder[i] = static_cast<char>(0xC0 + i - 36);
    for (int e = 0; e < count; ++e) {
        for (std::size_t i : {12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31}) folder[64 + 32 * e + i] = static_cast<char>(0x70 + e + i);
    }
    return folder;
}

}  // namespace test
