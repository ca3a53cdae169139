#pragma once
// Edits made one after another and written as one: each step is planned over
// the folder file as the steps before it leave it, and its plan is composed
// with theirs into one plan over the folder file as it is on disk. So a whole
// sequence is written at once, or, when any step is refused, not at all; and
// any write of one plan can write a sequence.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "writer/edit.hpp"
#include "writer/plan.hpp"
#include "writer/update.hpp"

namespace writer {

// Plans one step over the folder file as the steps before it leave it, from
// its own inputs, numbered from 0; `same` tells which of them hold a
// member's bytes exactly (for the first step only: later ones are told none).
using Planner = std::function<Plan(const Folder& folder, std::span<const Input> inputs, const SameBytes& same)>;

struct SequenceStep {
    Planner plan;
    std::size_t first_input;  // its inputs' place among the sequence's
    std::size_t inputs;       // how many
};

// The steps composed over the folder file as found (of length 0 and no
// entries where there is none yet). Planners read nothing of it but its
// entries' fields, so nothing else is read. The plan's inputs are the
// sequence's; its notices are every step's up to the first refused.
Plan plan_sequence(const Folder& folder, std::span<const Input> inputs, std::span<const SequenceStep> steps,
                   const SameBytes& same = {});

}  // namespace writer
