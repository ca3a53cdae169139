#pragma once
// Running the built kelpo in a scratch directory, and the texts its runs share.

#include <string>
#include <vector>

#include "support.hpp"

namespace test {

// Runs the built kelpo in `dir` with `args`; standard input is /dev/null.
inline Result run_kelpo(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& options = {})
{
    return run_binary(KELPO_BINARY, dir, args, options);
}

// The report as it stands on standard output.
inline std::string report(const std::string& message, const std::string& location)
{
    return "\r\n" + message + " in module KELPO    at address 0ABC:" + location + "\r\n";
}

inline const std::string banner = "Tarnvolde Extracter by Quenmarsh\r\n";

}  // namespace test
