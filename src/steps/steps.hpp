#pragma once
// Which step of a program a read or a write is, handed down with it to the
// layers that do it and handed back untouched with its failure, so that the
// program can say what it was doing. Each program numbers its own steps in
// an enum of its own; the layers give the tag no meaning.

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace steps {

enum class Tag : std::uint16_t {};

template <class Steps>
concept Vocabulary = std::is_enum_v<Steps> && std::same_as<std::underlying_type_t<Steps>, std::uint16_t>;

template <Vocabulary Steps>
constexpr Tag tag(Steps step)
{
    return Tag{static_cast<std::uint16_t>(step)};
}

template <Vocabulary Steps>
constexpr Steps as(Tag tag)
{
    return static_cast<Steps>(static_cast<std::uint16_t>(tag));
}

}  // namespace steps
