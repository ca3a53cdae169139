#include "writer/keep.hpp"

#include <string>

#include "text/cp437.hpp"
#include "writer/extent.hpp"

namespace writer {
namespace {

// What the planners know of the old folder file's bytes without reading it:
// the magic, the count and each entry's name, offset and length; zeros past
// its end. The bytes the format leaves undefined are unknown.
class OldBytes {
public:
    explicit OldBytes(const Folder& folder) : length_(folder.length), image_(directory_image(folder))
    {
        known_.assign(image_.size(), false);
        mark(folder::header::magic.offset, folder::magic_text.size());
        mark(folder::header::entry_count.offset, folder::header::entry_count.size);
        for (std::size_t i = 0; i < folder.entries.size(); ++i) {
            const std::int64_t at = folder::entry_offset(static_cast<std::int32_t>(i + 1));
            // The name's bytes up to the zero that ends it; any after it are unknown.
            mark(at, std::min(folder.entries[i].name.size() + 1, folder::entry::name.size));
            mark(at + folder::entry::data_offset.offset, folder::entry::data_offset.size + folder::entry::data_length.size);
        }
    }

    std::int64_t length() const { return length_; }

    std::optional<char> at(std::int64_t offset) const
    {
        if (offset >= length_) return '\0';
        if (offset < 0 || offset >= static_cast<std::int64_t>(image_.size())) return std::nullopt;
        const auto i = static_cast<std::size_t>(offset);
        if (!known_[i]) return std::nullopt;
        return image_[i];
    }

private:
    void mark(std::int64_t from, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(from) + i;
            if (at < known_.size()) known_[at] = true;
        }
    }

    std::int64_t length_;
    std::string image_;
    std::vector<bool> known_;
};

// The new folder file as far as a plan tells its bytes: those it makes,
// those of the old file it keeps, zeros past its end; a source's bytes are
// unknown here.
class NewBytes {
public:
    NewBytes(const Plan& plan, const OldBytes& old) : layout_(plan), old_(old) {}

    // The first old offset of [old_from, old_from + length) whose byte the
    // new file does not hold at the matching offset from `new_from` on.
    std::optional<std::int64_t> first_change(std::int64_t new_from, std::int64_t old_from, std::int64_t length) const
    {
        std::optional<std::int64_t> changed;
        each_run(new_from, length, [&](std::int64_t at, std::int64_t count, const Run& run) {
            const std::int64_t was_at = old_from + (at - new_from);
            // The same bytes of the old file, or zeros on both sides.
            if (changed || (run.old_from && *run.old_from == was_at)) return;
            if (run.zeros && was_at >= old_.length()) return;
            if (run.old_from && *run.old_from >= old_.length() && was_at >= old_.length()) return;
            for (std::int64_t k = 0; k < count; ++k) {
                const auto was = old_.at(was_at + k);
                const auto now = run.byte(k);
                if (!was || !now || *was != *now) {
                    changed = was_at + k;
                    return;
                }
            }
        });
        return changed;
    }

    // Whether [from, from + length) of the new file is source `input`'s
    // bytes 0 to length, back to back.
    bool reads_source(std::int64_t from, std::int64_t length, std::size_t input) const
    {
        bool whole = true;
        each_run(from, length, [&](std::int64_t at, std::int64_t, const Run& run) {
            whole = whole && run.piece != nullptr && run.piece->source == Piece::Source::input && run.piece->input == input &&
                    run.piece->offset + run.within == at - from;
        });
        return whole;
    }

    // The new file's bytes [from, from + count), up to the first zero with
    // `to_zero`; nullopt where one is unknown.
    std::optional<std::string> bytes(std::int64_t from, std::size_t count, bool to_zero = false) const
    {
        std::string out;
        bool known = true, ended = false;
        each_run(from, static_cast<std::int64_t>(count), [&](std::int64_t, std::int64_t n, const Run& run) {
            for (std::int64_t k = 0; k < n && known && !ended; ++k) {
                const auto byte = run.byte(k);
                if (!byte) known = false;
                else if (to_zero && *byte == '\0') ended = true;
                else out += *byte;
            }
        });
        if (!known) return std::nullopt;
        return out;
    }

private:
    // A run of the new file's bytes from one piece.
    struct Run {
        const OldBytes& old;
        const Piece* piece;                   // nullptr past the end of the new file
        std::int64_t within;
        std::optional<std::int64_t> old_from;  // where the run's bytes lie in the old file
        bool zeros;

        std::optional<char> byte(std::int64_t k) const
        {
            if (zeros) return '\0';
            if (old_from) return old.at(*old_from + k);
            if (piece->source == Piece::Source::bytes) return piece->bytes[static_cast<std::size_t>(within + k)];
            return std::nullopt;
        }
    };

    template <class Visit>
    void each_run(std::int64_t from, std::int64_t length, Visit visit) const
    {
        const std::int64_t covered = std::max<std::int64_t>(0, std::min(length, layout_.length() - from));
        std::int64_t at = from;
        layout_.each_part(from, covered, [&](const Piece& piece, std::int64_t within, std::int64_t count) {
            std::optional<std::int64_t> old_from;
            if (piece.source == Piece::Source::folder) old_from = piece.offset + within;
            visit(at, count, Run{old_, &piece, within, old_from, piece.source == Piece::Source::zeros});
            at += count;
        });
        if (covered < length) visit(at, length - covered, Run{old_, nullptr, 0, std::nullopt, true});
    }

    Layout layout_;
    const OldBytes& old_;
};

// Offset and length fields as they read.
std::pair<std::int32_t, std::int32_t> decoded_fields(const std::string& bytes)
{
    const auto as_bytes = std::as_bytes(std::span(bytes));
    return {folder::decode_int32(as_bytes.subspan<0, 4>()), folder::decode_int32(as_bytes.subspan<4, 4>())};
}

}  // namespace

std::string member_label(std::span<const folder::EntryFields> entries, std::size_t index)
{
    return "member " + std::to_string(index + 1) + " (" + text::from_cp437(extracted_name(entries[index])) + ")";
}

namespace {

enum class Change { none, entry, directory_read, other_bytes };

std::string_view why(Change change)
{
    switch (change) {
    case Change::none: break;
    case Change::entry: return " would have another entry after this edit";
    case Change::directory_read: return " reads bytes of the header or the directory, which this edit changes";
    case Change::other_bytes: return " would read other bytes after this edit";
    }
    return {};
}

// What the plan does to one kept member.
Change change_of(const folder::EntryFields& entry, const Kept& kept, const NewBytes& now, std::int64_t old_directory_end)
{
    const std::int64_t at = folder::entry_offset(static_cast<std::int32_t>(kept.entry + 1));
    const auto name = now.bytes(at, folder::entry::name.size, true);
    const auto fields = now.bytes(at + folder::entry::data_offset.offset, 8);
    if (!fields || (!kept.renamed && (!name || *name != entry.name))) return Change::entry;
    const auto [offset, length] = decoded_fields(*fields);
    if (length != entry.data_length) return Change::entry;
    // An empty member reads nothing, wherever it lies.
    const Extent e = extent_of(entry);
    if (e.begin == e.end) return Change::none;
    // Unreadable before, and just as unreadable after: where it was.
    if (!in_bounds(entry)) return offset == entry.data_offset ? Change::none : Change::entry;
    if (offset < 0 || offset + (e.end - e.begin) > data_end_limit) return Change::other_bytes;
    const auto changed = now.first_change(offset, e.begin, e.end - e.begin);
    if (!changed) return Change::none;
    return *changed < old_directory_end ? Change::directory_read : Change::other_bytes;
}

}  // namespace

Plan kept_or_refused(const Folder& folder, Plan plan, std::span<const std::optional<Kept>> kept, bool sources_placed)
{
    std::vector<Notice>& notices = plan.notices;
    bool changes = false;
    const OldBytes old(folder);
    const NewBytes now(plan, old);
    const std::int64_t old_directory_end = directory_end(folder.entries.size());
    for (std::size_t i = 0; i < folder.entries.size(); ++i) {
        if (!kept[i]) continue;
        const Change change = change_of(folder.entries[i], *kept[i], now, old_directory_end);
        if (change == Change::none) continue;
        changes = true;
        notices.push_back({Notice::Level::error, {}, member_label(folder.entries, i) + std::string(why(change)) + "; nothing is changed"});
    }
    // Each member a source put in place reads that source's bytes.
    for (const Placed& placed : plan.placed) {
        if (!sources_placed || placed.change == Placed::Change::unchanged) continue;
        const std::int64_t at = folder::entry_offset(placed.number);
        const auto fields = now.bytes(at + folder::entry::data_offset.offset, 8);
        const auto [offset, length] = fields ? decoded_fields(*fields) : std::pair<std::int32_t, std::int32_t>{-1, -1};
        if (fields && offset == placed.data_offset && length == placed.data_length &&
            (length == 0 || now.reads_source(offset, length, placed.input))) {
            continue;
        }
        changes = true;
        notices.push_back({Notice::Level::error, {}, "member " + std::to_string(placed.number) + " (" + text::from_cp437(placed.name) +
                                                         ") would not read its new bytes; nothing is changed"});
    }
    if (changes) return {std::move(notices), {}, {}};
    return plan;
}

}  // namespace writer
