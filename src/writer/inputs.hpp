#pragma once
// The sources of a write as first looked at: their lengths. Files are opened
// again one at a time as they are copied, so that any number of them can be
// given, and refused there when they hold more or fewer bytes than planned.
// A file whose length says nothing (a pipe, a device, a file of the kernel's
// that says 0) is read to its end at once into a file without a name beside
// the folder file, and copied from there.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileio/fileio.hpp"
#include "writer/plan.hpp"
#include "writer/transaction.hpp"

namespace writer {

// The folder file's path as the directory it lies in and its name there.
struct Location {
    std::string directory;
    std::string name;
};
Location location_of(const std::string& folder);

struct Inputs {
    std::vector<Input> planned;  // named after the member's name where one is given
    std::vector<const MemberSource*> sources;
    std::vector<std::unique_ptr<fileio::NewFile>> spooled;  // null: read from the source itself
    std::unique_ptr<fileio::Directory> spool_directory;
};

// The request's sources looked at; each one refused is an error of the
// outcome, with the system's error where it refused. `output`: the folder
// file's identity, which no source may have.
Inputs look_at_inputs(const WriteRequest& request, const Location& place, std::optional<fileio::Identity> output,
                      WriteOutcome& outcome);

// Whether source `input` holds what extracting `entry` from `folder` gives,
// zeros past the folder file's end included.
bool holds_member_bytes(const Inputs& inputs, std::size_t input, fileio::File& folder, const folder::EntryFields& entry);

}  // namespace writer
