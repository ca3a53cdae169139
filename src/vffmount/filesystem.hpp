#pragma once
// The mount as FUSE sees it: one directory of read-only files, every answer
// taken from the tree and the folder file.

#include <fuse.h>

#include <atomic>

#include "vffmount/folder_file.hpp"
#include "vffmount/report.hpp"
#include "vffmount/tree.hpp"

namespace vffmount {

struct Mounted {
    const FolderFile& folder;
    const Tree& tree;
    Report& report;
    std::atomic<bool> change_told = false;
};

// The operations, each finding the Mounted as FUSE's private data.
const fuse_operations& operations();

}  // namespace vffmount
