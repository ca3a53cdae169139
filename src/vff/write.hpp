#pragma once
// vff -c and -u from FOLDER and FILE arguments to a folder file on disk. The
// new folder file is written beside the old one under a temporary name,
// flushed to the disk and renamed over it, so that whatever happens the
// folder file is the old one or the new one, never a mix.

#include <cstdint>
#include <string>
#include <vector>

#include "vff/write_plan.hpp"

namespace vff {

// Told how the writing goes, for a progress bar.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void start(std::int64_t bytes, std::int64_t members) = 0;
    virtual void advance(std::int64_t bytes, std::int64_t members) = 0;
    virtual void end() = 0;
};

struct WriteRequest {
    std::string folder;              // FOLDER as given
    std::vector<std::string> files;  // FILEs as given, in order
    bool upper_case = false;         // -U (create)
    bool no_overwrite = false;       // -n (create): an existing FOLDER stays
    Progress* progress = nullptr;
    bool in_place = false;           // --in-place (update): FOLDER changed where it lies
};

struct WriteOutcome {
    std::vector<Notice> notices;   // in the order found; any error means nothing was changed
    std::vector<Placed> members;   // when written
    bool written = false;
    std::int64_t length = 0;       // the bytes written: the new folder file, or what --in-place changed
};

WriteOutcome create_folder(const WriteRequest& request);
WriteOutcome update_folder(const WriteRequest& request);

}  // namespace vff
