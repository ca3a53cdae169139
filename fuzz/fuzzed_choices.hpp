#pragma once
// The random folder files' choices from the fuzzer's input; once the input
// runs out, from an engine seeded by it, so that a short input still makes
// a folder file with data in it.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "odd_folders.hpp"

namespace fuzz {

class FuzzedChoices : public test::Choices {
public:
    FuzzedChoices(const std::uint8_t* data, std::size_t size)
        : input_(data, size),
          rest_(std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(data), size)))
    {
    }
    std::uint64_t below(std::uint64_t n) override
    {
        if (n == 0) return 0;
        if (input_.remaining_bytes() > 0) return input_.ConsumeIntegralInRange<std::uint64_t>(0, n - 1);
        return rest_() % n;
    }

private:
    FuzzedDataProvider input_;
    std::mt19937_64 rest_;
};

}  // namespace fuzz
