#pragma once
// Edits made one after another and written as one: each step is planned over
// the folder file as the steps before it leave it, and its plan is composed
// with theirs into one plan over the folder file as it is on disk. So a whole
// sequence is written at once, or, when any step is refused, not at all.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "folder/reader.hpp"
#include "writer/edit.hpp"
#include "writer/plan.hpp"

namespace writer {

// Plans one step over the folder file as the steps before it leave it, from
// its own inputs, numbered from 0.
using Planner = std::function<Plan(const Folder& folder, std::span<const Input> inputs)>;

struct Step {
    Planner plan;
    std::size_t first_input;  // its inputs' place among the sequence's
    std::size_t inputs;       // how many
};

// The steps composed over the folder file that `folder` reads (with the
// step `reading`), or over none (a new one) where it is null. Its pieces'
// inputs are the sequence's; its notices are every step's up to the first
// refused.
Plan plan_sequence(folder::Source* folder, std::span<const Input> inputs, std::span<const Step> steps,
                   folder::Step reading = {});

}  // namespace writer
