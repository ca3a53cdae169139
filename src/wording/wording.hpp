#pragma once
// The texts of the writer's notices that speak of kelpo, of vff's options or
// of which member a name means: one place for the words, so that a planner
// only decides and every program tells it in the same words.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "folder/names.hpp"

namespace wording {

// A new member's name that kelpo's extraction refuses, or writes under
// another name, on some system.
std::string kelpo_would_refuse(folder::NameRule rule);
std::string kelpo_would_rename(std::string_view file_name);

// A name that means member `number` (from 1), whose stored name kelpo
// refuses, so that no file of extraction holds it.
std::string names_refused_member(std::int32_t number, folder::NameRule rule);

// Several members that a name means: entry `chosen` (from 1) is `done`.
std::string several_members_named(std::size_t count, std::int32_t chosen, std::string_view done);

// A name that means no member, and the same said to an update, which
// changes only members there are.
std::string names_no_member();
std::string names_no_member_to_update();

// A folder file that -n (keep what exists) leaves as it is.
std::string kept_existing();

}  // namespace wording
