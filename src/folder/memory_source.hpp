#pragma once
// A folder file whose bytes are in memory already, read where they lie.

#include <cstddef>
#include <cstdint>
#include <span>

#include "folder/reader.hpp"

namespace folder {

class MemorySource : public Source {
public:
    // The bytes stay the caller's and must outlive the source.
    explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}

    std::size_t read_at(std::int64_t offset, std::span<std::byte> into, Step step) override;
    std::int64_t size() override { return static_cast<std::int64_t>(bytes_.size()); }

private:
    std::span<const std::byte> bytes_;
};

}  // namespace folder
