#pragma once
// A folder file on disk as the reader's source. The reader's steps go to the
// file layer as they are, and the format's offset bound with each read, so
// that an offset past it fails as the system's "value too large" would.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fileio/fileio.hpp"
#include "folder/reader.hpp"

namespace file_source {

class FileSource final : public folder::Source {
public:
    // `file` stays the caller's and must outlive the source; its length is
    // asked for as step `size_step`.
    FileSource(fileio::File& file, fileio::Step size_step) : file_(file), size_step_(size_step) {}

    std::size_t read_at(std::int64_t offset, std::span<std::byte> into, folder::Step step) override;
    std::int64_t size() override;

private:
    fileio::File& file_;
    fileio::Step size_step_;
};

// The same for one thread of several that read the file at once: it reads
// straight from the system and keeps nothing.
class SharedFileSource final : public folder::Source {
public:
    SharedFileSource(const fileio::File& file, fileio::Step size_step) : file_(file), size_step_(size_step) {}

    std::size_t read_at(std::int64_t offset, std::span<std::byte> into, folder::Step step) override;
    std::int64_t size() override;

private:
    const fileio::File& file_;
    fileio::Step size_step_;
};

}  // namespace file_source
