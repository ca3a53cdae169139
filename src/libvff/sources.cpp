#include "libvff/sources.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include "fileio/fileio.hpp"

namespace libvff {
namespace {

// A File keeps the offset and the windows of its last read, so one read at a
// time goes through it.
class FileSource final : public folder::Source {
public:
    explicit FileSource(fileio::File file) : file_(std::move(file)) {}

    std::size_t read_at(std::int64_t offset, std::span<std::byte> into, folder::Step) override
    {
        // The reader never asks past the offset bound; one that did would be
        // refused by the File as beyond it.
        const auto at = static_cast<std::int32_t>(std::min<std::int64_t>(offset, std::numeric_limits<std::int32_t>::max()));
        const std::lock_guard lock(mutex_);
        return file_.read(into, at, fileio::Step{});
    }

    std::int64_t size() override
    {
        const std::lock_guard lock(mutex_);
        return file_.length(fileio::Step{});
    }

private:
    std::mutex mutex_;
    fileio::File file_;
};

class CallbackSource final : public folder::Source {
public:
    explicit CallbackSource(const vff_input& input) : input_(input) {}

    // Short reads before the end are read on from where they stopped, so
    // that a stream that returns what it has at hand reads whole.
    std::size_t read_at(std::int64_t offset, std::span<std::byte> into, folder::Step) override
    {
        std::size_t done = 0;
        while (done < into.size()) {
            const auto want = static_cast<std::uint32_t>(
                std::min<std::size_t>(into.size() - done, std::numeric_limits<std::uint32_t>::max()));
            std::uint32_t found = 0;
            const int code = input_.read_at(input_.context, static_cast<std::uint64_t>(offset) + done,
                                            into.data() + done, want, &found);
            if (code != 0) throw InputError{code};
            if (found == 0) break;
            done += std::min(found, want);
        }
        return done;
    }

    std::int64_t size() override
    {
        std::uint64_t size = 0;
        if (const int code = input_.size(input_.context, &size); code != 0) throw InputError{code};
        return static_cast<std::int64_t>(std::min<std::uint64_t>(size, std::numeric_limits<std::int64_t>::max()));
    }

private:
    vff_input input_;
};

}  // namespace

std::unique_ptr<folder::Source> file_source(std::string_view path)
{
    return std::make_unique<FileSource>(fileio::open_existing(fileio::Directory::current(), path, fileio::Step{}));
}

std::unique_ptr<folder::Source> callback_source(const vff_input& input)
{
    return std::make_unique<CallbackSource>(input);
}

}  // namespace libvff
