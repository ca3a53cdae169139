#pragma once
// What --list and --test tell of a folder file: member rows, digests, and the
// same as one JSON object.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vff/digest.hpp"
#include "vff/modes.hpp"

namespace vff {

struct Inspected {
    const survey::Member* member;
    std::map<Algorithm, std::string> digests;
    std::vector<survey::Problem> problems;  // the survey's, and a failed read
};

// Hands each selected member to `take` in turn, read first when `read_data`
// (for its digests, and so that a read that fails is found), with the
// progress bar going. One member at a time: a listing of 32,767 members
// holds no more than one of them.
void inspect(Context& context, FolderFile& folder, const std::vector<const survey::Member*>& members, bool read_data,
             const std::function<void(const Inspected&)>& take);

// A folder file as one JSON object on a line of its own, written as it is
// made: the members one by one as they are added, so that a folder file of
// 32,767 members is never held whole.
class FolderJson {
public:
    // Writes the object up to its first member.
    FolderJson(Context& context, const FolderFile& folder);
    void add(const Inspected& member);
    // Writes the rest of the object and ends the line.
    void finish();

private:
    Context& context_;
    std::string tail_;
    std::string member_;  // the text of the member in hand, its room kept for the next
    bool first_ = true;
};

}  // namespace vff
