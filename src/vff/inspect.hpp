#pragma once
// What --list and --test tell of a folder file: member rows, digests, and the
// same as one JSON object.

#include <functional>
#include <map>
#include <memory>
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

// Hands each selected member to `take` in turn, read first when `read_data`
// (for its digests, and so that a read that fails is found), with the
// progress bar going. One member at a time: a listing of 32,767 members
// holds no more than one of them.
void inspect(Context& context, FolderFile& folder, const std::vector<const Member*>& members, bool read_data,
             const std::function<void(const Inspected&)>& take);

// A folder file as one JSON object, its members added one by one.
class FolderJson {
public:
    explicit FolderJson(const FolderFile& folder);
    FolderJson(const FolderJson&) = delete;
    FolderJson& operator=(const FolderJson&) = delete;
    ~FolderJson();
    void add(const Inspected& member);
    std::string line() const;

private:
    struct Object;
    std::unique_ptr<Object> object_;
};

}  // namespace vff
