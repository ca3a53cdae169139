#pragma once
// The one way a folder file on disk is changed: a transaction of edits
// (edits.hpp), planned whole before a byte is written and then written
// whole, or not at all. Its states, in order:
//
//   locked    the folder file open and under the writers' lock (a new one:
//     |       whatever stands at its name, if anything does)
//   looked    its identity, its entries and the sources' lengths read; a
//     |       source that is the folder file itself refused
//   planned   the edits' one plan made; any error ends the run here, and
//     |       so do a dry run and a plan that leaves every byte as it is
//   written   beside: the new folder file made without a name (or under a
//     |       temporary one) in the same directory.  in place: the new
//     |       bytes appended past everything any entry reads
//   synced    those bytes on the disk
//     |
//   checked   the name still leads to the file locked; where another run
//     |       put a new folder file there meanwhile, all starts again on it
//   committed beside: the new file linked or renamed over the old one.
//     |       in place: the changed entries written over the old ones, synced
//   directory synced (beside): the new name on the disk
//
// A refusal of the system, a source that changes meanwhile, or a catchable
// signal (SIGINT, SIGTERM, SIGHUP, in a program that asked for it with
// fileio::remove_new_files_when_interrupted()) before `committed` rolls
// back to the state before the run: the new file is removed, or, in place,
// the old entries' bytes are written back and the file cut back to its old
// length. After `committed` the new folder file stands.
//
// After a SIGKILL, in each state:
//   locked, looked, planned: nothing is changed (the lock goes with the run).
//   written, synced, checked (beside): the old folder file; a file without a
//     name vanishes with the run, one under a temporary name (where the file
//     system makes no nameless files) is left beside it, named with a dot.
//   written, synced, checked (in place): the old folder file with bytes past
//     everything any entry reads, which no reader sees; --compact drops them,
//     as it drops every byte no entry reads.
//   committed (in place): every member reads as its old bytes or its new
//     ones, as each changed entry is 8 bytes in one write; after the sync,
//     all the new ones.
//   committed (beside), directory synced: the old folder file or the new
//     one, never a mix; after the directory's sync, the new one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folder/reader.hpp"
#include "writer/edits.hpp"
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

// Where a member's bytes come from: the file at `path`, opened when it is
// copied; or, where `bytes` is set, a source of the caller's (memory, a
// library caller's callbacks), whose failures pass through untouched.
struct MemberSource {
    MemberSource(std::string path) : path(std::move(path)) {}
    MemberSource(std::string name, folder::Source* bytes) : name(std::move(name)), bytes(bytes) {}

    std::string path;
    std::optional<std::string> name;  // the member's name; none: the path's last component
    folder::Source* bytes = nullptr;
};

struct WriteRequest {
    std::string folder;                   // the folder file's path
    std::vector<MemberSource> sources{};  // the members' sources, in order, taken by the edits in turn
    Progress* progress = nullptr;
    bool wait = true;                     // false: a folder file that another run is writing is an error
    bool dry_run = false;                 // planned under the lock, and nothing written
};

struct WriteOutcome {
    std::vector<Notice> notices;   // in the order found; any error means nothing was changed
    // When written: the sources' members as placed (create, add, update),
    // the members removed (delete), the member renamed under its new name
    // (rename), every member where it now lies (compact).
    std::vector<Placed> members;
    bool planned = false;          // the edits were planned, not refused: a dry run ends there
    bool written = false;          // done: the folder file is what the edits ask
    bool unchanged = false;        // it already was, byte for byte: nothing is written
    std::int64_t length = 0;       // the bytes written (would be, in a dry run): the new file, or what in place changed
    std::int64_t old_length = 0;   // the folder file's length before; 0 where there was none
    unsigned long system_error = 0;  // the system's error, where one of its refusals is among the notices
};

// The edits, in order, made to the folder file at request.folder as one
// transaction.
WriteOutcome write(const WriteRequest& request, std::span<const Edit> edits);

}  // namespace writer
