#pragma once
// Folder files made without a file system: the edits planned over a folder
// file the caller reads (or none), and the new folder file handed to the
// caller's sink in parts, from its first byte to its last. The bytes are
// those the writer on disk puts in a file for the same edits of the same
// folder file, since both plan and render here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folder/reader.hpp"
#include "writer/edits.hpp"
#include "writer/plan.hpp"

namespace writer {

// Takes the next part of the new folder file.
using Sink = std::function<void(std::span<const std::byte> part)>;

// Entry 1 to the count of the folder file `folder`, read as step `reading`;
// nullopt, with an error, where it is not a folder file.
std::optional<std::vector<folder::EntryFields>> entries_of(folder::Source& folder, folder::Step reading,
                                                           std::vector<Notice>& notices);

// Why a member cannot take `name` as given by a caller, or nullopt.
std::optional<Notice> given_name_refusal(const std::string& name);

// Whether `input` holds the very bytes that extracting `entry` from `folder`
// gives, zeros past the folder file's end included.
bool holds_member_bytes(folder::Source& input, folder::Source& folder, const folder::EntryFields& entry,
                        folder::Step reading_input, folder::Step reading_folder);

// Whether the plan makes the folder file `folder` byte for byte as it is,
// so that it need not be written at all.
bool leaves_as_it_is(const Plan& plan, folder::Source& folder, folder::Step reading);

// How many bytes writing the plan writes: the whole new folder file, or
// with `in_place_over` (the old length), what goes past it and the changed
// bytes before it.
std::int64_t bytes_written(const Plan& plan, std::optional<std::int64_t> in_place_over = std::nullopt);

// A source that holds fewer or more bytes than it did when planned with.
struct SourceChanged {
    std::size_t input;
};

// The plan's bytes to `sink`: source `inputs[n]` for a piece of input n, and
// `folder` (null where the plan reads none) for the old folder file's, zeros
// past its end. Raises SourceChanged for an input shorter than planned.
void render(const Plan& plan, folder::Source* folder, std::span<folder::Source* const> inputs, const Sink& sink,
            folder::Step reading);

// A member's bytes as a caller gives them: its name (UTF-8) and its source.
struct GivenMember {
    std::string name;
    folder::Source* bytes;
};

struct SinkOutcome {
    std::vector<Notice> notices;  // in the order found; any error means nothing went to the sink
    std::vector<Placed> members;  // as the edits' outcome on disk tells them
    bool written = false;
    bool unchanged = false;       // the edits leave every byte as it was: the sink took the old ones
    std::int64_t length = 0;      // the bytes the sink took
};

// The edits of the folder file `folder` (null: none, for edits that create
// one), their sources `members` taken in order, to `sink`. The sources'
// and the folder's own exceptions pass through.
SinkOutcome write_to_sink(folder::Source* folder, std::span<const GivenMember> members, std::span<const Edit> edits,
                          const Sink& sink);

}  // namespace writer
