#pragma once
// A new folder file from sources, in the order given. The header (the magic,
// the count, zeros), the entries (the name padded with zeros, offset, length,
// zeros), then the members' bytes back to back: the same sources always make
// the same bytes.

#include <span>

#include "writer/plan.hpp"

namespace writer {

struct CreateOptions {
    bool upper_case = false;  // names as the game's own folder files store them
};

Plan plan_create(std::span<const Input> inputs, const CreateOptions& options);

// The stored name (code page 437) of a member called `name` (UTF-8), or
// nullopt when the name cannot be a member's; its notices are about `subject`.
std::optional<std::string> stored_member_name(std::string_view name, const std::string& subject, bool upper_case,
                                              std::vector<Notice>& notices);

// Why that many sources cannot be members of one folder file, or nullopt.
std::optional<Notice> count_refusal(std::size_t sources);

}  // namespace writer
