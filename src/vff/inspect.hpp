#pragma once
// What --list and --test tell of a folder file: member rows, digests, and the
// same as one JSON object.

#include <map>
#include <string>
#include <vector>

#include "vff/digest.hpp"
#include "vff/modes.hpp"

namespace vff {

struct Inspected {
    const Member* member;
    std::map<Algorithm, std::string> digests;
    std::vector<Problem> problems;  // the survey's, and a failed read
};

// Reads each selected member when `read_data` (for its digests, and so that
// a read that fails is found), with the progress bar going.
std::vector<Inspected> inspect(Context& context, FolderFile& folder, const std::vector<const Member*>& members,
                               bool read_data);

std::string json_line(const FolderFile& folder, const std::vector<Inspected>& members);

}  // namespace vff
