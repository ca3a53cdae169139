#pragma once
// Every change a writer makes to a folder file, as one vocabulary: a program
// says which edits it wants, in order, and the same planner makes the same
// plan for it whichever program asks. An edit that takes sources takes the
// next `sources` of the request's, in order.

#include <cstddef>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "writer/create.hpp"
#include "writer/edit.hpp"
#include "writer/plan.hpp"
#include "writer/sequence.hpp"
#include "writer/update.hpp"

namespace writer {

// A new folder file of the sources, over whatever folder file (or empty
// file) stands at the path; with `keep_existing`, only where none does.
struct Create {
    std::size_t sources = 0;
    CreateOptions options{};
    bool keep_existing = false;
};

// Each source added as a member after the last, or put over the member of
// its name.
struct Put {
    std::size_t sources = 0;
    CreateOptions options{};
};

// Each source put over the member named after it; with `in_place`, written
// into the folder file where it lies.
struct Update {
    std::size_t sources = 0;
    bool raw_names = false;
    bool in_place = false;
};

// The members `choose` picks removed; where it is empty, the member `name`
// (UTF-8) means, as member_named() finds it.
struct Remove {
    Chooser choose{};
    std::string name{};
};

// The member `from` (UTF-8) means renamed to `to`; with `in_place`, its
// entry changed where it lies.
struct Rename {
    std::string from;
    std::string to;
    bool in_place = false;
};

// Every byte no entry reads dropped.
struct Compact {};

using Edit = std::variant<Create, Put, Update, Remove, Rename, Compact>;

// One source put under `name` (UTF-8): over the member that name means, else
// after the last.
struct PutSource {
    std::string name;
    CreateOptions options{};
};

// A change a program's caller asks for, one at a time: a put of the
// request's next source, or an edit that takes none.
using Change = std::variant<PutSource, Remove, Rename, Compact>;

// The edits that make the changes, in order. Puts in a row with the same
// options are one Put, but for a put of a name that means the same member
// (survey::member_key) as one already in the row: that one goes over the
// earlier, in a Put of its own. With `creating`, a new folder file is made
// first, of the puts before any other change, or of none.
std::vector<Edit> edits_of_changes(std::span<const Change> changes, bool creating);

// How many of the request's sources the edit takes.
std::size_t sources_of(const Edit& edit);

// Whether the edits begin a new folder file, reading nothing of one there.
bool creates(std::span<const Edit> edits);

// Whether the edits change the folder file where it lies: one edit that
// asks it of a kind that can.
bool in_place(std::span<const Edit> edits);

// The one planner of each kind of edit.
Planner planner_of(const Edit& edit);

// The edits planned over the folder file as found (of length 0 and no
// entries where they create one), one plan for them all; `same` tells which
// sources hold a member's bytes exactly.
Plan plan_edits(const Folder& folder, std::span<const Input> inputs, std::span<const Edit> edits,
                const SameBytes& same = {});

}  // namespace writer
