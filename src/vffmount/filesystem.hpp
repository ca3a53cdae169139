#pragma once
// The mount as FUSE sees it: one directory of read-only files, every answer
// taken from the tree and the folder file.

#include <fuse.h>

#include <atomic>

#include "vffmount/folder_file.hpp"
#include "vffmount/report.hpp"
#include "vffmount/tree.hpp"
#include "vffmount/watch.hpp"

namespace vffmount {

struct Mounted {
    const FolderFile& folder;
    const Tree& tree;
    Report& report;
    // Set once the mount is made and served: the handle the kernel's cache
    // is dropped through, and the watch that is nudged to drop it.
    fuse* session = nullptr;
    const Watch* watch = nullptr;
    std::atomic<bool> changed = false;
    std::atomic<bool> change_told = false;
    std::atomic<bool> without_opens = false;
    // With -o allow_other: the folder file's absolute path, and whether it
    // keeps out, since the mount, someone whom its mode bits let in; its
    // files then show the owner's read bit alone.
    bool allow_other = false;
    std::string absolute_path;
    std::atomic<bool> withheld = false;
};

// The read-ahead asked of the kernel.
inline constexpr unsigned read_ahead_bytes = 1 << 20;
// The largest read the kernel sends: its answer and the answer's header fit
// in a pipe of 1 MiB, as large as a process may make one unless privileged,
// so that libfuse splices it rather than copying it through the daemon.
// A read-ahead of 1 MiB goes as two reads, answered side by side.
inline constexpr unsigned max_read_bytes = 512 * 1024;

// The operations, each finding the Mounted as FUSE's private data.
const fuse_operations& operations();

// What the watch hears on its thread: the folder file or its name touched,
// or a change seen by a read. A folder file changed is told once; and the
// kernel lets go of every page and attribute of the mount it holds, so that
// nothing of the old file is served from its cache and a new mode is
// checked; where other users may use the mount and the folder file now keeps
// some of them out beyond its mode, its files are the owner's alone.
void folder_file_touched(Mounted& mounted);

}  // namespace vffmount
