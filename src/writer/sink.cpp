/*
 * Plans edits of a folder file and hands the resulting bytes to a sink in order. The old entries
 * and the given members' names and lengths go into the plan; only a plan without errors is
 * rendered, piece by piece. Rendering reads the old folder file and the members as it goes, so
 * both must stay readable until it ends. The helpers compare bytes with the old folder file to
 * find members, or whole plans, that change nothing.
 */
#include "writer/sink.hpp"

#include <algorithm>
#include <memory>

#include "folder/folder.hpp"

namespace writer {

std::optional<std::vector<folder::EntryFields>> entries_of(folder::Source& folder, folder::Step reading,
                                                           std::vector<Notice>& notices)
{
    folder::Reader reader(folder);
    // The magic is checked before the count, which means nothing in another kind of file.
    if (!reader.has_magic(reading)) {
        notices.push_back({Notice::Level::error, {}, "not a folder file"});
        return std::nullopt;
    }
    std::vector<folder::EntryFields> entries;
    const std::int16_t count = reader.entry_count(reading);
    // The counter is wider than the 16-bit count, so it can step past the highest count and end
    // the loop. A count of zero or less gives no entries.
    for (std::int32_t number = 1; number <= count; ++number) {
        const folder::Entry entry = reader.entry(number, reading);
        entries.push_back({std::string(entry.name()), entry.data_offset, entry.data_length});
    }
    return entries;
}

std::optional<Notice> given_name_refusal(const std::string& name)
{
    // An empty name passes here. "a/b" is refused, since its base name "b" differs from it.
    if (name.empty() || base_name(name) == name) return std::nullopt;
    return Notice{Notice::Level::error, name, "a member's name has no directory in it"};
}

bool holds_member_bytes(folder::Source& input, folder::Source& folder, const folder::EntryFields& entry,
                        folder::Step reading_input, folder::Step reading_folder)
{
    const std::int64_t length = std::max(entry.data_length, 0);
    // The end is exclusive, hence the + 1: a member whose last byte lies at `max_offset` itself is
    // still in range. An empty member reads nothing, so its offset does not matter.
    if (length > 0 && (entry.data_offset < 0 || entry.data_offset + length > folder::max_offset + 1)) return false;
    constexpr std::size_t block = 64 * 1024;
    std::vector<std::byte> theirs(block), ours(block);
    for (std::int64_t done = 0; done < length;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(length - done, block));
        if (input.read_at(done, std::span(theirs).first(n), reading_input) < n) return false;
        const std::size_t held = folder.read_at(entry.data_offset + done, std::span(ours).first(n), reading_folder);
        // What the folder file does not hold counts as zeros, as extraction gives it. `ours` is
        // reused, so without this the previous block's bytes would be compared.
        std::fill(ours.begin() + static_cast<std::ptrdiff_t>(held), ours.begin() + static_cast<std::ptrdiff_t>(n),
                  std::byte{0});
        if (!std::equal(theirs.begin(), theirs.begin() + static_cast<std::ptrdiff_t>(n), ours.begin())) return false;
        done += static_cast<std::int64_t>(n);
    }
    return true;
}

// A folder piece passes when it lies at its old offset, without being read; the plan's own bytes
// are compared with the old ones at the same place. Input and zeros pieces give false unread, even
// if their bytes happen to match.
bool leaves_as_it_is(const Plan& plan, folder::Source& folder, folder::Step reading)
{
    std::int64_t at = 0;
    std::string old;
    for (const Piece& piece : plan.pieces) {
        switch (piece.source) {
        case Piece::Source::folder:
            if (piece.offset != at) return false;
            break;
        case Piece::Source::bytes:
            old.resize(piece.bytes.size());
            if (folder.read_at(at, std::as_writable_bytes(std::span(old)), reading) < old.size() || old != piece.bytes) {
                return false;
            }
            break;
        case Piece::Source::input:
        case Piece::Source::zeros: return false;
        }
        at += piece.length;
    }
    // Catches a plan that matches as far as it goes but ends before or after the old folder file
    // does.
    return at == folder.size();
}

std::int64_t bytes_written(const Plan& plan, std::optional<std::int64_t> in_place_over)
{
    std::int64_t at = 0, written = 0;
    for (const Piece& piece : plan.pieces) {
        const std::int64_t end = at + piece.length;
        // Without `in_place_over` each piece counts in full. With it, a folder piece wholly inside
        // the old length counts nothing.
        if (!in_place_over || end > *in_place_over) {
            written += end - std::max(at, in_place_over.value_or(0));
        } else if (piece.source == Piece::Source::bytes) {
            written += piece.length;
        }
        at = end;
    }
    return written;
}

// Pieces go out in plan order, in parts of at most 64 KiB except for the plan's own bytes, which
// go as one part. A part views a buffer that the next one overwrites, so a sink must use or copy
// it before it returns.
void render(const Plan& plan, folder::Source* folder, std::span<folder::Source* const> inputs, const Sink& sink,
            folder::Step reading)
{
    constexpr std::int64_t block = 64 * 1024;
    std::vector<std::byte> buffer(block);
    // Reads `length` bytes of `from` at `offset` in blocks, to the sink; how
    // many it held.
    const auto copy = [&](folder::Source* from, std::int64_t offset, std::int64_t length) {
        std::int64_t held = 0;
        // A length of 150000 goes out as 65536, 65536 and 18928 bytes. Whatever the source lacks,
        // or all of it where `from` is null, is filled with zeros, so the sink gets the planned
        // length regardless.
        for (std::int64_t done = 0; done < length;) {
            const auto n = static_cast<std::size_t>(std::min(length - done, block));
            const std::span part = std::span(buffer).first(n);
            const std::size_t got = from ? from->read_at(offset + done, part, reading) : 0;
            std::fill(part.begin() + static_cast<std::ptrdiff_t>(got), part.end(), std::byte{0});
            sink(part);
            held += static_cast<std::int64_t>(got);
            done += static_cast<std::int64_t>(n);
        }
        return held;
    };
    for (const Piece& piece : plan.pieces) {
        switch (piece.source) {
        case Piece::Source::bytes: sink(std::as_bytes(std::span(piece.bytes))); break;
        case Piece::Source::input:
            // The shortfall shows only after the piece has gone to the sink filled up with zeros,
            // so on SourceChanged the caller must discard what the sink took.
            if (copy(inputs[piece.input], piece.offset, piece.length) < piece.length) throw SourceChanged{piece.input};
            break;
        case Piece::Source::folder: copy(folder, piece.offset, piece.length); break;
        case Piece::Source::zeros: copy(nullptr, 0, piece.length); break;
        }
    }
}

SinkOutcome write_to_sink(folder::Source* folder, std::span<const GivenMember> members, std::span<const Edit> edits,
                          const Sink& sink)
{
    SinkOutcome outcome;
    const bool creating = creates(edits);
    std::vector<folder::EntryFields> entries;
    if (!creating) {
        if (!folder) {
            outcome.notices.push_back({Notice::Level::error, {}, "no folder file to edit"});
            return outcome;
        }
        auto found = entries_of(*folder, {}, outcome.notices);
        if (!found) return outcome;
        entries = std::move(*found);
    }
    std::vector<Input> inputs;
    std::vector<folder::Source*> sources;
    for (const GivenMember& member : members) {
        if (auto refused = given_name_refusal(member.name)) outcome.notices.push_back(*refused);
        inputs.push_back({member.name, member.bytes->size()});
        sources.push_back(member.bytes);
    }
    // Waits until all names are looked at, so the caller learns of each bad one at once.
    if (!outcome.notices.empty()) return outcome;
    // Dereferences `folder`, which may be null when creating; an empty SameBytes is passed to the
    // planner then.
    const SameBytes same = [&](std::size_t input, const folder::EntryFields& entry) {
        return holds_member_bytes(*sources[input], *folder, entry, {}, {});
    };
    // Only views `entries`, which therefore has to live until planning is done.
    const Folder found = creating ? Folder{0, {}} : Folder{folder->size(), entries};
    const Plan plan = plan_edits(found, inputs, edits, creating ? SameBytes{} : same);
    outcome.notices = plan.notices;
    if (plan.refused()) return outcome;
    // Settled before rendering but does not skip it: the sink still gets the whole folder file.
    outcome.unchanged = !creating && leaves_as_it_is(plan, *folder, {});
    std::int64_t length = 0;
    const Sink counted = [&](std::span<const std::byte> part) {
        length += static_cast<std::int64_t>(part.size());
        sink(part);
    };
    render(plan, creating ? nullptr : folder, sources, counted, {});
    // Reached only if rendering did not throw, so `written` means the sink took every part.
    outcome.members = plan.placed;
    outcome.written = true;
    outcome.length = length;
    return outcome;
}

}  // namespace writer
