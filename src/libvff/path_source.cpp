#include "libvff/path_source.hpp"

#include <mutex>

#include "file_source/file_source.hpp"
#include "fileio/fileio.hpp"

namespace libvff {
namespace {

// A File keeps the offset and the windows of its last read, so one read at a
// time goes through it.
class PathSource final : public folder::Source {
public:
    explicit PathSource(fileio::File file) : file_(std::move(file)), source_(file_, fileio::Step{}) {}

    std::size_t read_at(std::int64_t offset, std::span<std::byte> into, folder::Step step) override
    {
        const std::lock_guard lock(mutex_);
        return source_.read_at(offset, into, step);
    }

    std::int64_t size() override
    {
        const std::lock_guard lock(mutex_);
        return source_.size();
    }

private:
    std::mutex mutex_;
    fileio::File file_;
    file_source::FileSource source_;
};

}  // namespace

std::unique_ptr<folder::Source> path_source(std::string_view path)
{
    return std::make_unique<PathSource>(fileio::open_existing(fileio::Directory::current(), path, fileio::Step{}));
}

}  // namespace libvff
