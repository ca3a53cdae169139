#pragma once
// The folder file under the mount: opened once, read through libvff from any
// number of threads, and looked at again whenever a file of the mount is
// opened, so that a folder file replaced or changed since the mount is never
// read as a mix of the two.

#include <cstdint>
#include <string>

#include "fileio/fileio.hpp"
#include "vff.h"

namespace vffmount {

// Why the folder file could not be mounted, in a message's words.
struct OpenError {
    std::string text;
};

class FolderFile {
public:
    // Opens the folder file and its directory. A folder file whose directory
    // is cut short by its end opens with the entries that begin inside it,
    // as extraction takes them (a problem of the whole folder file says
    // so). Raises OpenError.
    explicit FolderFile(const std::string& path);
    FolderFile(const FolderFile&) = delete;
    FolderFile& operator=(const FolderFile&) = delete;
    ~FolderFile();

    const vff_folder* folder() const { return folder_; }
    const fileio::File& file() const { return file_; }
    // Where it was opened: its directory, and its name there.
    const fileio::Directory& directory() const { return directory_; }
    const std::string& name() const { return name_; }
    // What the file was at the mount.
    const fileio::Status& status() const { return status_; }
    // What it is now (its mode and owner may have changed), or what it was
    // where it can no longer be looked at.
    fileio::Status current_status() const;

    // The path still leads to the file that was opened, and the file has
    // the length and modification time it had at the mount.
    bool unchanged() const;

private:
    static int size(void* context, std::uint64_t* size);
    static int read_at(void* context, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* found);

    fileio::Directory directory_;
    std::string name_;
    fileio::File file_;
    fileio::Status status_;
    bool opening_ = true;
    vff_folder* folder_ = nullptr;
};

}  // namespace vffmount
