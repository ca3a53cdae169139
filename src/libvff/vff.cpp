// The C interface over the folder reader. Every call catches what the layers
// below throw and turns it into a vff_error: nothing crosses into C.

#include "vff.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folder/names.hpp"
#include "folder/reader.hpp"
#include "survey/lookup.hpp"
#include "survey/output_limits.hpp"
#include "survey/survey.hpp"
#include "text/cp437.hpp"
#include "libvff/callback_source.hpp"
#include "libvff/guarded.hpp"
#include "libvff/open.hpp"

// The directory is read whole at the open and surveyed there; afterwards
// only member reads reach the source, so every other call is a look at
// memory that never changes.
struct vff_folder {
    // Kept open for the folder's whole life, because vff_read goes back to it for member bytes.
    // With callbacks as the source, the caller's context therefore has to stay usable until
    // vff_close, although the vff_input itself was copied.
    std::unique_ptr<folder::Source> source;
    survey::Survey survey;  // its members are the entries, index for index

    // The VFF_PROBLEM_ bits, entry by entry, and the look-ups by name: each
    // made at the first ask, from whichever thread, so that an open that
    // needs neither does not pay for them.
    const std::vector<std::uint32_t>& problem_bits() const
    {
        // If bits_of throws, the once_flag stays unset: the exception goes on to the guarded
        // caller and the next ask tries again. Threads that arrive during the work wait for it, so
        // none sees a half-made vector.
        std::call_once(bits_made_, [this] { bits_ = bits_of(survey); });
        return bits_;
    }
    // Both look-ups are made together, so the first vff_find or vff_find_output pays for the pair
    // and the later ones for neither.
    struct Names {
        survey::OutputNames output;
        survey::NamesButForCase but_for_case;
    };
    const Names& names() const
    {
        // The survey must be in its final place before this runs. open_over moves it in before it
        // hands out the folder, and nothing changes it afterwards.
        std::call_once(names_made_, [this] { names_.emplace(Names{survey::OutputNames(survey), survey::NamesButForCase(survey)}); });
        return *names_;
    }

private:
    static std::vector<std::uint32_t> bits_of(const survey::Survey& survey);

    // Mutable because the C calls hold a const vff_folder; call_once is what makes these late
    // writes sound across threads. The flags also make the struct impossible to copy or move, so
    // it is handled by pointer.
    mutable std::once_flag bits_made_;
    mutable std::vector<std::uint32_t> bits_;
    mutable std::once_flag names_made_;
    mutable std::optional<Names> names_;
};

namespace {

// Copies as much of the text as fits and ends it with NUL. `into` must hold at least one char,
// since size() - 1 would wrap on an empty span; vff_output_check tests text_size for this reason.
// With room for 8, a text of 10 bytes is cut to 7 and the NUL goes to index 7.
void copy_text(std::string_view text, std::span<char> into)
{
    const std::size_t size = std::min(text.size(), into.size() - 1);
    std::memcpy(into.data(), text.data(), size);
    into[size] = '\0';
}

// The entry as vff.h gives it; nothing is allocated, so that a look at an
// entry cannot fail.
vff_entry c_entry(const folder::Entry& entry)
{
    // Zeroed first, so that the bytes after each name's end are zero and not leftovers from the
    // stack.
    vff_entry c{};
    c.data_offset = entry.data_offset;
    c.data_length = entry.data_length;
    c.name_length = static_cast<std::uint32_t>(entry.name().size());
    std::memcpy(c.raw, entry.raw.data(), entry.raw.size());
    copy_text(entry.name(), c.name);
    std::size_t used = 0;  // a name's 12 glyphs of up to 3 bytes fill at most 36
    for (const char byte : entry.name()) {
        const std::string_view glyph = text::cp437_glyph(static_cast<unsigned char>(byte));
        // Stops before a glyph that would leave no byte for the NUL. The test is on whole glyphs,
        // so the UTF-8 is not cut inside a character.
        if (used + glyph.size() >= sizeof c.name_utf8) break;
        std::memcpy(c.name_utf8 + used, glyph.data(), glyph.size());
        used += glyph.size();
    }
    c.name_utf8[used] = '\0';
    return c;
}

}  // namespace

// The bits of 1.1, each a kind of the survey's; the duplicate bit goes on
// the earlier member of two, the one a later duplicate names. Past the end
// keeps its 1.1 meaning for a member out of range too.
std::vector<std::uint32_t> vff_folder::bits_of(const survey::Survey& survey)
{
    // Sized in full before the loop, because a duplicate found at one member sets a bit at
    // another's index.
    std::vector<std::uint32_t> bits(survey.members.size(), 0);
    for (std::size_t i = 0; i < survey.members.size(); ++i) {
        if (survey::stored_past_end(survey.members[i].entry, survey.length)) bits[i] |= VFF_PROBLEM_PAST_END;
        for (const survey::Problem& problem : survey.members[i].problems) {
            if (problem.kind == "bad_record_number") bits[i] |= VFF_PROBLEM_OFFSET_BOUND;
            if (problem.kind == "refused_name") bits[i] |= VFF_PROBLEM_REFUSED_NAME;
            if ((problem.kind == "duplicate_name" || problem.kind == "duplicate_name_but_case") && problem.other > 0) {
                // `other` counts members from 1, and 0 means no other member, hence the test
                // above. A duplicate at index 5 with `other` 3 marks bits[2], not bits[5].
                bits[static_cast<std::size_t>(problem.other - 1)] |= VFF_PROBLEM_DUPLICATE_NAME;
            }
        }
    }
    return bits;
}

namespace {

// Looks through the problems of the folder as a whole; those held by single members are not
// searched.
bool has_problem(const survey::Survey& survey, std::string_view kind)
{
    return std::any_of(survey.problems.begin(), survey.problems.end(),
                       [&](const survey::Problem& problem) { return problem.kind == kind; });
}

// A name given as UTF-8 as the code page's bytes; text that no stored name
// shows (not UTF-8, or a character outside the code page) names no member.
template <class Lookup>
vff_error find_by(const vff_folder* folder, const char* name_utf8, std::uint32_t* index, Lookup lookup)
{
    // The look-up may build its tables on first use, and running out of memory there comes back as
    // VFF_ERROR_NO_MEMORY. `*index` is written on success alone.
    return libvff::guarded(nullptr, [&] {
        if (folder == nullptr || name_utf8 == nullptr || index == nullptr) return VFF_ERROR_ARGUMENT;
        const std::optional<std::string> stored = text::to_cp437(name_utf8);
        // A name that does not convert skips the look-up, so asking for such a name does not build
        // the tables.
        const std::optional<std::size_t> found = stored ? lookup(*folder, *stored) : std::nullopt;
        if (!found) return VFF_ERROR_NOT_FOUND;
        *index = static_cast<std::uint32_t>(*found);
        return VFF_OK;
    });
}

// Gives null for a null folder, a member index out of range or an `i` past the list's end, so
// vff_problem_at has one test to make. The pointer leads into the folder's own survey and holds
// until vff_close.
const survey::Problem* problem_of(const vff_folder* folder, std::uint32_t index, std::uint32_t i)
{
    if (folder == nullptr) return nullptr;
    const std::vector<survey::Problem>* problems = nullptr;
    // Tested before the range check, since VFF_WHOLE_FOLDER is a marker and not a member's index.
    if (index == VFF_WHOLE_FOLDER) {
        problems = &folder->survey.problems;
    } else if (index < folder->survey.members.size()) {
        problems = &folder->survey.members[index].problems.list();
    }
    return problems != nullptr && i < problems->size() ? &(*problems)[i] : nullptr;
}

vff_severity c_severity(survey::Severity severity)
{
    switch (severity) {
    case survey::Severity::error: return VFF_SEVERITY_ERROR;
    case survey::Severity::warning: return VFF_SEVERITY_WARNING;
    case survey::Severity::note: return VFF_SEVERITY_NOTE;
    }
    // Reached by a value outside the three enumerators, which then counts as the gravest.
    return VFF_SEVERITY_ERROR;
}

}  // namespace

// May throw whatever the source or the survey throws, so it has to be called inside guarded.
// `*out` is written as the last step; on an earlier return the source and all that was built are
// freed, and the callers have set `*out` to null beforehand.
vff_error libvff::open_over(std::unique_ptr<folder::Source> source, std::uint32_t flags, vff_folder** out)
{
    // Unknown bits are refused before anything is read, so a caller learns that a flag is not
    // supported instead of having it ignored.
    if ((flags & ~std::uint32_t{VFF_OPEN_CUT_DIRECTORY}) != 0) return VFF_ERROR_ARGUMENT;
    folder::Reader reader(*source);
    survey::Survey survey = survey::survey(reader, source->size(), {}, {});
    if (!survey.is_folder) return VFF_ERROR_NOT_FOLDER;
    // With VFF_OPEN_CUT_DIRECTORY the open goes through, and the problem stays in the survey,
    // where vff_problem_at shows it under VFF_WHOLE_FOLDER.
    if ((flags & VFF_OPEN_CUT_DIRECTORY) == 0 && has_problem(survey, "directory_past_end")) return VFF_ERROR_TRUNCATED;
    auto opened = std::make_unique<vff_folder>();
    // The unique_ptr moves but the Source object stays where it is. The reader above still refers
    // to it and is not used again.
    opened->source = std::move(source);
    opened->survey = std::move(survey);
    *out = opened.release();
    return VFF_OK;
}

extern "C" {

vff_error vff_open_input(const vff_input* input, vff_folder** folder, std::int32_t* system_error)
{
    // Set before any check, so that a failed open leaves the caller a null that vff_close accepts.
    if (folder != nullptr) *folder = nullptr;
    return libvff::guarded(system_error, [&] {
        // Both callbacks are required because the source calls them without a test of its own. The
        // context may be null; it is passed on as it is.
        if (input == nullptr || input->size == nullptr || input->read_at == nullptr || folder == nullptr) {
            return VFF_ERROR_ARGUMENT;
        }
        return libvff::open_over(libvff::callback_source(*input), 0, folder);
    });
}

vff_error vff_open_input_with(const vff_input* input, std::uint32_t flags, vff_folder** folder,
                              std::int32_t* system_error)
{
    if (folder != nullptr) *folder = nullptr;
    return libvff::guarded(system_error, [&] {
        if (input == nullptr || input->size == nullptr || input->read_at == nullptr || folder == nullptr) {
            return VFF_ERROR_ARGUMENT;
        }
        return libvff::open_over(libvff::callback_source(*input), flags, folder);
    });
}

void vff_close(vff_folder* folder)
{
    // Null is allowed. This also ends the life of the texts that vff_problem_at gave out, and no
    // other call may still be using the folder.
    delete folder;
}

std::uint32_t vff_count(const vff_folder* folder)
{
    return folder == nullptr ? 0 : static_cast<std::uint32_t>(folder->survey.members.size());
}

vff_error vff_entry_at(const vff_folder* folder, std::uint32_t index, vff_entry* entry)
{
    // An index equal to the count is out of range too, so an empty folder refuses each index.
    // `*entry` is left alone on refusal.
    if (folder == nullptr || entry == nullptr || index >= folder->survey.members.size()) return VFF_ERROR_ARGUMENT;
    *entry = c_entry(folder->survey.members[index].entry);
    return VFF_OK;
}

vff_error vff_find(const vff_folder* folder, const char* name_utf8, std::uint32_t* index)
{
    return find_by(folder, name_utf8, index,
                   [](const vff_folder& opened, std::string_view stored) { return opened.names().but_for_case.find(stored); });
}

// Reads `size` bytes of a member from `position`. A range past the member's data length is refused
// whole, with nothing read. A range that crosses the offset bound is read up to the bound and then
// reported as VFF_ERROR_OFFSET_BOUND, with the readable bytes already in the buffer.
vff_error vff_read(const vff_folder* folder, std::uint32_t index, std::uint32_t position, void* buffer,
                   std::uint32_t size, std::int32_t* system_error)
{
    return libvff::guarded(system_error, [&] {
        if (folder == nullptr || (buffer == nullptr && size > 0) || index >= folder->survey.members.size()) {
            return VFF_ERROR_ARGUMENT;
        }
        const folder::Entry& entry = folder->survey.members[index].entry;
        // Added in 64 bits: position 4,294,967,295 and size 1 would wrap to 0 in 32 bits and pass
        // the check below.
        const std::int64_t end = std::int64_t{position} + size;
        if (end > survey::data_length(entry)) return VFF_ERROR_ARGUMENT;
        const std::int64_t written = survey::bytes_before_refusal(entry);
        // With 100 bytes before the bound, position 90 and size 20 give 10 readable bytes, and the
        // end at 110 reports the bound. Position 120 gives -20, clamped to 0.
        const std::int64_t readable = std::clamp<std::int64_t>(written - position, 0, size);
        const std::span bytes(static_cast<std::byte*>(buffer), static_cast<std::size_t>(readable));
        // A Reader is made for each call, so threads share the source and no reader state. The
        // callback source takes no lock, so the caller's read_at must bear calls from several
        // threads. A failure here is thrown and takes precedence over the offset bound.
        folder::Reader(*folder->source).read_member(entry, position, bytes);
        // A read of no bytes succeeds even beyond the bound.
        return size > 0 && end > written ? VFF_ERROR_OFFSET_BOUND : VFF_OK;
    });
}

const char* vff_strerror(vff_error error)
{
    // The texts are literals: the caller does not free them, and they outlive any folder. A number
    // that is no vff_error falls through to the last line.
    switch (error) {
    case VFF_OK: return "no error";
    case VFF_ERROR_SYSTEM: return "the system refused an open or a read";
    case VFF_ERROR_INPUT: return "the input's callback failed";
    case VFF_ERROR_NOT_FOLDER: return "not a folder file";
    case VFF_ERROR_TRUNCATED: return "the directory runs past the end of the folder file";
    case VFF_ERROR_NOT_FOUND: return "no member of that name";
    case VFF_ERROR_OFFSET_BOUND: return "a member byte lies outside offsets 0 to 2,147,483,646";
    case VFF_ERROR_ARGUMENT: return "an argument is missing or out of range";
    case VFF_ERROR_NO_MEMORY: return "out of memory";
    case VFF_ERROR_REFUSED: return "refused: nothing was written";
    }
    return "unknown error";
}

const char* vff_version(void)
{
    return VFF_VERSION_TEXT;
}

vff_error vff_file_name(const vff_folder* folder, std::uint32_t index, char* name_utf8)
{
    return libvff::guarded(nullptr, [&] {
        if (folder == nullptr || name_utf8 == nullptr || index >= folder->survey.members.size()) return VFF_ERROR_ARGUMENT;
        const folder::FileName file = folder->survey.members[index].file();
        // The buffer must have VFF_NAME_UTF8_SIZE bytes, which a bare pointer cannot show. A
        // refused name leaves an empty string there, so the buffer is readable with either result.
        copy_text(file.refused ? std::string() : text::from_cp437(file.name), std::span(name_utf8, VFF_NAME_UTF8_SIZE));
        return file.refused ? VFF_ERROR_REFUSED : VFF_OK;
    });
}

vff_error vff_problems(const vff_folder* folder, std::uint32_t index, std::uint32_t* problems)
{
    return libvff::guarded(nullptr, [&] {
        if (folder == nullptr || problems == nullptr || index >= folder->survey.members.size()) return VFF_ERROR_ARGUMENT;
        *problems = folder->problem_bits()[index];
        return VFF_OK;
    });
}

// Gives the bound for the `i` of vff_problem_at under the same `index`. A null folder or an index
// out of range counts 0, the same as a member without problems.
std::uint32_t vff_problem_count(const vff_folder* folder, std::uint32_t index)
{
    if (folder == nullptr) return 0;
    if (index == VFF_WHOLE_FOLDER) return static_cast<std::uint32_t>(folder->survey.problems.size());
    if (index >= folder->survey.members.size()) return 0;
    return static_cast<std::uint32_t>(folder->survey.members[index].problems.size());
}

vff_error vff_problem_at(const vff_folder* folder, std::uint32_t index, std::uint32_t i, vff_problem* problem)
{
    const survey::Problem* found = problem_of(folder, index, i);
    if (found == nullptr || problem == nullptr) return VFF_ERROR_ARGUMENT;
    problem->severity = c_severity(found->severity);
    // From the survey's count from 1 to the index that the other calls take: member 3 becomes
    // index 2.
    problem->other = found->other - 1;
    copy_text(found->kind, problem->kind);
    // Lent, not copied: the text belongs to the folder and ends with it, while `kind` above is
    // copied into the caller's struct.
    problem->text = found->text.c_str();
    return VFF_OK;
}

vff_error vff_entries_at(const vff_folder* folder, std::uint32_t first, std::uint32_t count, vff_entry* entries)
{
    if (folder == nullptr || (entries == nullptr && count > 0)) return VFF_ERROR_ARGUMENT;
    // Checked before the first write, so a refused range leaves `entries` untouched. With 3
    // members, first 1 and count 2 reach 3 and pass; first 2 and count 2 reach 4 and are refused.
    // The 64-bit sum keeps a large `first` from wrapping.
    if (std::uint64_t{first} + count > folder->survey.members.size()) return VFF_ERROR_ARGUMENT;
    for (std::uint32_t i = 0; i < count; ++i) entries[i] = c_entry(folder->survey.members[first + i].entry);
    return VFF_OK;
}

vff_error vff_find_output(const vff_folder* folder, const char* name_utf8, std::uint32_t* index)
{
    return find_by(folder, name_utf8, index,
                   [](const vff_folder& opened, std::string_view stored) { return opened.names().output.find(stored); });
}

int vff_is_extracted(const vff_folder* folder, std::uint32_t index)
{
    // An index out of range gives 0, just as a member that is not extracted does.
    if (folder == nullptr || index >= folder->survey.members.size()) return 0;
    return survey::is_extracted(folder->survey.members[index]) ? 1 : 0;
}

vff_error vff_output_check(const vff_folder* folder, const std::uint32_t* indices, std::uint32_t count,
                           vff_output* output, char* text, std::size_t text_size)
{
    return libvff::guarded(nullptr, [&] {
        if (folder == nullptr || output == nullptr || (text == nullptr && text_size > 0)) return VFF_ERROR_ARGUMENT;
        const auto& members = folder->survey.members;
        std::vector<const survey::Member*> chosen;
        // Null `indices` means all members that are extracted, and `count` is then ignored. A list
        // with count 0 is a different request: it chooses nothing.
        if (indices == nullptr) {
            for (const survey::Member& member : members) {
                if (survey::is_extracted(member)) chosen.push_back(&member);
            }
        } else {
            for (std::uint32_t i = 0; i < count; ++i) {
                if (indices[i] >= members.size()) return VFF_ERROR_ARGUMENT;
                // A chosen member that is not extracted is dropped without an error; an index
                // given twice is counted twice.
                if (survey::is_extracted(members[indices[i]])) chosen.push_back(&members[indices[i]]);
            }
        }
        const survey::Output made = survey::output_of(chosen);
        // The totals are filled in before the limits are judged, so the caller has them with
        // VFF_ERROR_REFUSED as well.
        output->shared = static_cast<std::uint64_t>(made.shared);
        output->zeros = static_cast<std::uint64_t>(made.zeros);
        std::string causes;
        for (const std::string& cause : survey::limits_passed(made, folder->survey.length, "written")) {
            causes += causes.empty() ? cause : "\n" + cause;
        }
        // With text_size 0 the caller gets the verdict without the causes. A buffer too small gets
        // the causes cut short, and the result does not tell of the cut.
        if (text_size > 0) copy_text(causes, std::span(text, text_size));
        return causes.empty() ? VFF_OK : VFF_ERROR_REFUSED;
    });
}

// Tells where a member's range lies in the folder file without reading from the source: the entry
// and the length taken at the open are enough.
vff_error vff_extent(const vff_folder* folder, std::uint32_t index, std::uint32_t position, std::uint32_t size,
                     std::uint64_t* file_offset, std::uint32_t* in_file)
{
    if (folder == nullptr || file_offset == nullptr || in_file == nullptr || index >= folder->survey.members.size()) {
        return VFF_ERROR_ARGUMENT;
    }
    const folder::Entry& entry = folder->survey.members[index].entry;
    if (std::int64_t{position} + size > survey::data_length(entry)) return VFF_ERROR_ARGUMENT;
    // Both results are written even when the extent is refused, and a negative file offset is
    // given as 0 because the caller's type is unsigned.
    const survey::Extent extent = survey::extent_of(entry, folder->survey.length, position, size);
    *file_offset = static_cast<std::uint64_t>(std::max<std::int64_t>(extent.file_offset, 0));
    *in_file = static_cast<std::uint32_t>(extent.in_file);
    return extent.refused ? VFF_ERROR_OFFSET_BOUND : VFF_OK;
}

}  // extern "C"
