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
    bool raw_names = false;   // a base name's bytes are the member's name
};

Plan plan_create(std::span<const Input> inputs, const CreateOptions& options);

// The stored name of a new member from `input`, by the options' rules, or
// nullopt when it cannot be a member's.
std::optional<std::string> source_member_name(const Input& input, const CreateOptions& options, std::vector<Notice>& notices);

// A new member's name (code page 437) as stored, upper-cased with
// `upper_case`, or nullopt when it cannot be a member's; its notices are
// about `subject`.
std::optional<std::string> checked_member_name(std::string stored, const std::string& subject, bool upper_case,
                                               std::vector<Notice>& notices);

// Why that many sources cannot be members of one folder file, or nullopt.
std::optional<Notice> count_refusal(std::size_t sources);

}  // namespace writer
