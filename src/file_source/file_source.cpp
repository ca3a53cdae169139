/*
 * Forwards a folder reader's reads and size queries to a borrowed fileio::File, adding
 * folder::max_offset as each read's bound.
 */
#include "file_source/file_source.hpp"

#include "folder/folder.hpp"

namespace file_source {

std::size_t FileSource::read_at(std::int64_t offset, std::span<std::byte> into, folder::Step step)
{
    return file_.read(into, offset, folder::max_offset, step);
}

std::int64_t FileSource::size()
{
    // size() receives no step from the reader, so the constructor's stands in.
    return file_.length(size_step_);
}

std::size_t SharedFileSource::read_at(std::int64_t offset, std::span<std::byte> into, folder::Step step)
{
    return file_.read_alone(into, offset, folder::max_offset, step);
}

std::int64_t SharedFileSource::size()
{
    return file_.length(size_step_);
}

}  // namespace file_source
