#pragma once
// Folder files written on disk from the paths of a folder file and of its
// members' sources. Each write plans first (plan.hpp), then writes the new
// folder file beside the old one without a name or under a temporary one,
// flushes it to the disk and puts it over the old one, so that whatever
// happens the folder file is the old one or the new one, never a mix.
//
// Nothing here ends the program when it is interrupted: a program that
// writes calls fileio::remove_new_files_when_interrupted() once, in its main,
// so that an interrupt leaves no half-made file behind.

#include <cstdint>
#include <string>
#include <vector>

#include "writer/plan.hpp"

namespace writer {

// Told how the writing goes, for a progress bar.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void start(std::int64_t bytes, std::int64_t members) = 0;
    virtual void advance(std::int64_t bytes, std::int64_t members) = 0;
    virtual void end() = 0;
};

struct WriteRequest {
    std::string folder;                // the folder file's path
    std::vector<std::string> sources;  // the members' files' paths, in order
    bool upper_case = false;           // create: see CreateOptions
    bool keep_existing = false;        // create: an existing folder file stays as it is
    Progress* progress = nullptr;
};

struct WriteOutcome {
    std::vector<Notice> notices;   // in the order found; any error means nothing was changed
    std::vector<Placed> members;   // when written
    bool written = false;
    std::int64_t length = 0;       // the new folder file's length, when written
};

// A new folder file of the sources, over any file at its path.
WriteOutcome create_folder(const WriteRequest& request);
// The folder file with each source put over the member named after it.
WriteOutcome update_folder(const WriteRequest& request);

}  // namespace writer
