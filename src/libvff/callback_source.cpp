#include "libvff/callback_source.hpp"

#include <algorithm>
#include <limits>

namespace libvff {
namespace {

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

std::unique_ptr<folder::Source> callback_source(const vff_input& input)
{
    return std::make_unique<CallbackSource>(input);
}

}  // namespace libvff
