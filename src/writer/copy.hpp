#pragma once
// The new folder file's bytes copied into a file as a plan says.

#include <string>

#include "fileio/fileio.hpp"
#include "writer/inputs.hpp"
#include "writer/plan.hpp"
#include "writer/transaction.hpp"
#include "writer/write_step.hpp"

namespace writer {

// A source that is no longer what was planned with: another file under its
// name, or another length.
struct Changed {
    std::string path;
};

// Writes the plan's bytes into `out` after what it holds, each source read
// where the plan says, as step `writing`; a refusal of the system while a
// source is copied names that source in `subject`. `folder` is the old
// folder file, for pieces of its bytes.
void write_plan(const Plan& plan, const Inputs& inputs, fileio::File* folder, Progress* progress, WriteStep writing,
                fileio::File& out, std::string& subject);

}  // namespace writer
