#pragma once
// Folder files written on disk from the paths of a folder file and of its
// members' sources. Each write plans first (plan.hpp), then writes the new
// folder file beside the old one without a name or under a temporary one,
// flushes it to the disk and puts it over the old one, so that whatever
// happens the folder file is the old one or the new one, never a mix.
//
// A write holds the writers' lock on an existing folder file from the moment
// it opens it until its replacement is in place, and checks just before that
// the name still leads to the file it locked. A write that finds another
// folder file there (another run's, put in place while this one waited)
// starts again from it, so that runs one after the other keep each other's
// changes.
//
// Nothing here ends the program when it is interrupted: a program that
// writes calls fileio::remove_new_files_when_interrupted() once, in its main,
// so that an interrupt leaves no half-made file behind.

#include <cstdint>
#include <string>
#include <vector>

#include "folder/reader.hpp"
#include "writer/edit.hpp"
#include "writer/plan.hpp"
#include "writer/sequence.hpp"

namespace writer {

// Told how the writing goes, for a progress bar.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void start(std::int64_t bytes, std::int64_t members) = 0;
    virtual void advance(std::int64_t bytes, std::int64_t members) = 0;
    virtual void end() = 0;
};

// Where a member's bytes come from: the file at `path`, opened when it is
// copied; or, where `bytes` is set, a source of the caller's (memory, a
// library caller's callbacks), whose failures pass through untouched.
struct MemberSource {
    MemberSource(std::string path) : path(std::move(path)) {}
    MemberSource(std::string name, folder::Source* bytes) : name(std::move(name)), bytes(bytes) {}

    std::string path;
    std::string name;  // the member's name, where not the path's last component
    folder::Source* bytes = nullptr;
};

struct WriteRequest {
    std::string folder;                // the folder file's path
    std::vector<MemberSource> sources{};  // the members' sources, in order
    bool upper_case = false;           // create, add: see CreateOptions
    bool keep_existing = false;        // create: an existing folder file stays as it is
    Progress* progress = nullptr;
    bool wait = true;                  // false: a folder file that another run is writing is an error
    bool raw_names = false;            // a source's base name bytes are its member's name
    bool in_place = false;             // update: the folder file changed where it lies
};

struct WriteOutcome {
    std::vector<Notice> notices;   // in the order found; any error means nothing was changed
    std::vector<Placed> members;   // when written
    bool written = false;
    std::int64_t length = 0;       // the bytes written: the new folder file, or what in_place changed
    unsigned long system_error = 0;  // the system's error, where one of its refusals is among the notices
};

// A new folder file of the sources, over any file at its path.
WriteOutcome create_folder(const WriteRequest& request);
// The folder file with each source put over the member named after it.
WriteOutcome update_folder(const WriteRequest& request);

// The edits of edit.hpp made to the folder file on disk. `members` of the
// outcome: the sources' members as placed (add), the members removed
// (delete), the member renamed under its new name (rename), every member
// where it now lies (compact).
// Each takes the folder file, the progress and the like from `request`; only
// add_to_folder reads its sources and upper_case, and only rename_member
// in_place (the others move members' bytes, so they write a new file).
WriteOutcome add_to_folder(const WriteRequest& request);
WriteOutcome delete_members(const WriteRequest& request, const Chooser& choose);
// `old_name` and `new_name` in UTF-8; old_name means a member as
// member_named() finds it.
WriteOutcome rename_member(const WriteRequest& request, std::string_view old_name, std::string_view new_name);
WriteOutcome compact_folder(const WriteRequest& request);

// A sequence of steps (sequence.hpp) of the request's sources, written at
// once over the folder file, or, where `creating`, over none: whatever stands
// at the path is then replaced.
WriteOutcome write_sequence(const WriteRequest& request, bool creating, std::span<const SequenceStep> steps);

}  // namespace writer
