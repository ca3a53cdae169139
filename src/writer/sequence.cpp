#include "writer/sequence.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "folder/reader.hpp"
#include "writer/extent.hpp"

namespace writer {
namespace {

// What a plan would write, as far as a later step reads it: its header and
// directory, which planners make of bytes of their own and of the folder
// file's.
class PlannedSource final : public folder::Source {
public:
    PlannedSource(const Plan& plan, const std::string& directory) : layout_(plan), directory_(directory) {}

    std::size_t read_at(std::int64_t offset, std::span<std::byte> into, folder::Step) override
    {
        std::fill(into.begin(), into.end(), std::byte{0});
        std::size_t done = 0;
        layout_.each_part(offset, static_cast<std::int64_t>(into.size()), [&](const Piece& piece, std::int64_t within, std::int64_t length) {
            const std::span part = into.subspan(done, static_cast<std::size_t>(length));
            switch (piece.source) {
            case Piece::Source::bytes:
                std::memcpy(part.data(), piece.bytes.data() + within, part.size());
                break;
            case Piece::Source::folder:
                if (piece.offset + within < static_cast<std::int64_t>(directory_.size())) {
                    const auto from = static_cast<std::size_t>(piece.offset + within);
                    std::memcpy(part.data(), directory_.data() + from, std::min(part.size(), directory_.size() - from));
                }
                break;
            case Piece::Source::zeros:
                break;
            case Piece::Source::input:
                // No planner lays a header or an entry over a source's bytes.
                throw std::logic_error("a step reads a member's new bytes as its directory");
            }
            done += part.size();
        });
        return done;
    }

    std::int64_t size() override { return layout_.length(); }

private:
    Layout layout_;
    const std::string& directory_;
};

std::vector<folder::EntryFields> entries_of(folder::Source& source)
{
    folder::Reader reader(source);
    std::vector<folder::EntryFields> entries;
    const std::int16_t count = reader.entry_count();
    for (std::int32_t number = 1; number <= count; ++number) {
        const folder::Entry entry = reader.entry(number);
        entries.push_back({std::string(entry.name()), entry.data_offset, entry.data_length});
    }
    return entries;
}

// `next`, planned over what `earlier` writes, as pieces of earlier's sources.
Plan compose(Plan earlier, Plan next, std::size_t first_input)
{
    Plan plan;
    const Layout layout(earlier);
    for (Piece& piece : next.pieces) {
        if (piece.source != Piece::Source::folder) {
            if (piece.source == Piece::Source::input) piece.input += first_input;
            plan.pieces.push_back(std::move(piece));
            continue;
        }
        layout.each_part(piece.offset, piece.length, [&](const Piece& from, std::int64_t within, std::int64_t length) {
            Piece part = from;
            part.length = length;
            if (from.source == Piece::Source::bytes) {
                part.bytes = from.bytes.substr(static_cast<std::size_t>(within), static_cast<std::size_t>(length));
            } else {
                part.offset = from.offset + within;
            }
            plan.pieces.push_back(std::move(part));
        });
        // Past the end of what the earlier steps write, as past the end of a file.
        const std::int64_t past = piece.offset + piece.length - std::max(layout.length(), piece.offset);
        if (past > 0) plan.pieces.push_back({Piece::Source::zeros, past});
    }
    plan.notices = std::move(earlier.notices);
    plan.notices.insert(plan.notices.end(), next.notices.begin(), next.notices.end());
    plan.placed = std::move(earlier.placed);
    for (Placed& placed : next.placed) {
        placed.input += first_input;
        plan.placed.push_back(std::move(placed));
    }
    return plan;
}

}  // namespace

Plan plan_sequence(const Folder& folder, std::span<const Input> inputs, std::span<const SequenceStep> steps,
                   const SameBytes& same)
{
    const std::string directory = directory_image(folder);
    // Before the first step, the folder file as it is.
    Plan plan;
    if (folder.length > 0) plan.pieces.push_back({Piece::Source::folder, folder.length});
    for (const SequenceStep& step : steps) {
        PlannedSource so_far(plan, directory);
        const std::vector<folder::EntryFields> entries = entries_of(so_far);
        // Only the first step sees the folder file's own bytes.
        SameBytes same_here;
        if (same && &step == steps.data()) {
            same_here = [&](std::size_t input, const folder::EntryFields& entry) { return same(step.first_input + input, entry); };
        }
        Plan next = step.plan(Folder{so_far.size(), entries}, inputs.subspan(step.first_input, step.inputs), same_here);
        const bool refused = next.refused();
        plan = compose(std::move(plan), std::move(next), step.first_input);
        if (refused) return {std::move(plan.notices), {}, {}};
    }
    return plan;
}

}  // namespace writer
