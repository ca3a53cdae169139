/*
 * Serves reads by copying from a span of bytes, fewer than asked near its end.
 */
#include "folder/memory_source.hpp"

#include <algorithm>

namespace folder {

std::size_t MemorySource::read_at(std::int64_t offset, std::span<std::byte> into, Step)
{
    // Also keeps subspan from starting past the end.
    if (offset >= size()) return 0;
    const auto held = bytes_.subspan(static_cast<std::size_t>(offset));
    const std::size_t found = std::min(into.size(), held.size());
    std::copy_n(held.begin(), found, into.begin());
    return found;
}

}  // namespace folder
