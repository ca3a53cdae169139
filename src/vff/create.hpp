#pragma once
// vff -c: a new folder file from FILEs, in the order given. The header (the
// magic, the count, zeros), the entries (the name padded with zeros, offset,
// length, zeros), then the members' bytes back to back: the same FILEs
// always make the same bytes.

#include <span>

#include "vff/write_plan.hpp"

namespace vff {

struct CreateOptions {
    bool upper_case = false;  // -U: names as the game's own folder files store them
};

Plan plan_create(std::span<const Input> inputs, const CreateOptions& options);

// Why that many FILEs cannot be members of one folder file, or nullopt.
std::optional<Notice> count_refusal(std::size_t files);

}  // namespace vff
