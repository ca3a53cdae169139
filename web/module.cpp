// The WebAssembly module behind the page: libvff over bytes that JavaScript
// holds, and vff's own survey of them. A folder file's bytes stay on the
// JavaScript side; each read copies only the range asked for. A file too
// large for one buffer is read there in slices, and a read of a slice not at
// hand fails as the input's: JavaScript fetches it and calls again.

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>

#include "text/cp437.hpp"
#include "libvff/callback_source.hpp"
#include "survey/output_limits.hpp"
#include "survey/output_name.hpp"
#include "survey/pattern.hpp"
#include "survey/survey.hpp"
#include "vff.h"

// The source is a number that folder.js gave the bytes under.
EM_JS(double, source_size, (std::uint32_t source), { return Module.sources.get(source).length; });

// The bytes copied, or -1 where they are not at hand yet.
EM_JS(std::int32_t, source_read, (std::uint32_t source, double offset, std::byte* into, std::uint32_t size), {
    return Module.sources.get(source).copy(offset, size, HEAPU8, into);
});

namespace {

int input_size(void* context, std::uint64_t* size)
{
    *size = static_cast<std::uint64_t>(source_size(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(context))));
    return 0;
}

int input_read_at(void* context, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* found)
{
    const std::int32_t copied = source_read(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(context)),
                                            static_cast<double>(offset), static_cast<std::byte*>(buffer), size);
    if (copied < 0) return 1;
    *found = static_cast<std::uint32_t>(copied);
    return 0;
}

vff_input input_of(std::uint32_t source)
{
    return {reinterpret_cast<void*>(static_cast<std::uintptr_t>(source)), input_size, input_read_at};
}

// A survey that JavaScript reads field by field: as one JSON text, 32,767
// members cost ten times what the survey itself does.
struct Listing {
    survey::Survey survey;
    std::string handed;  // the last text handed out, kept until the next

    const char* hand_out(std::string text)
    {
        handed = std::move(text);
        return handed.c_str();
    }

    const std::vector<survey::Problem>& problems(std::int32_t member) const
    {
        return member < 0 ? survey.problems : survey.members[static_cast<std::size_t>(member)].problems;
    }
};

const survey::Member& member_at(const Listing* listing, std::uint32_t index)
{
    return listing->survey.members[index];
}

const survey::Problem& problem_at(const Listing* listing, std::int32_t member, std::uint32_t index)
{
    return listing->problems(member)[index];
}

char* copied(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

extern "C" {

// What vff finds in the folder file; null when memory ran out or a slice of
// the file is not at hand.
EMSCRIPTEN_KEEPALIVE Listing* web_survey(std::uint32_t source)
{
    try {
        const auto reading = libvff::callback_source(input_of(source));
        folder::Reader reader(*reading);
        return new Listing{survey::survey(reader, reading->size(), {}, {}), {}};
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const libvff::InputError&) {
        return nullptr;
    }
}

// Marks in chosen[i] whether member i's name matches `pattern` as vff -F
// matches it; returns how many do.
EMSCRIPTEN_KEEPALIVE std::uint32_t web_filter(const Listing* listing, const char* pattern, std::uint8_t* chosen)
{
    const auto& members = listing->survey.members;
    std::memset(chosen, 0, members.size());
    const auto found = vff::choose({pattern}, {}, members.size(),
                                   [&](std::size_t i) -> std::string_view { return members[i].entry.name; });
    for (const std::size_t i : found.members) chosen[i] = 1;
    return static_cast<std::uint32_t>(found.members.size());
}

EMSCRIPTEN_KEEPALIVE void web_survey_free(Listing* listing)
{
    delete listing;
}

EMSCRIPTEN_KEEPALIVE double web_survey_length(const Listing* listing)
{
    return static_cast<double>(listing->survey.length);
}

EMSCRIPTEN_KEEPALIVE std::uint32_t web_survey_members(const Listing* listing)
{
    return static_cast<std::uint32_t>(listing->survey.members.size());
}

EMSCRIPTEN_KEEPALIVE std::int32_t web_member_number(const Listing* listing, std::uint32_t index)
{
    return member_at(listing, index).entry.number;
}

EMSCRIPTEN_KEEPALIVE std::int32_t web_member_offset(const Listing* listing, std::uint32_t index)
{
    return member_at(listing, index).entry.data_offset;
}

EMSCRIPTEN_KEEPALIVE std::int32_t web_member_length(const Listing* listing, std::uint32_t index)
{
    return member_at(listing, index).entry.data_length;
}

EMSCRIPTEN_KEEPALIVE double web_member_past_end(const Listing* listing, std::uint32_t index)
{
    return static_cast<double>(member_at(listing, index).past_end);
}

// The stored name as UTF-8 text.
EMSCRIPTEN_KEEPALIVE const char* web_member_name(Listing* listing, std::uint32_t index)
{
    return listing->hand_out(text::from_cp437(member_at(listing, index).entry.name));
}

EMSCRIPTEN_KEEPALIVE const char* web_member_shown(Listing* listing, std::uint32_t index)
{
    const folder::Entry& entry = member_at(listing, index).entry;
    return listing->hand_out(survey::shown_member(entry.name, entry.number));
}

// The file that `vff -d` writes the member to, or null where it writes none.
EMSCRIPTEN_KEEPALIVE const char* web_member_file_name(Listing* listing, std::uint32_t index)
{
    const survey::Member& member = member_at(listing, index);
    if (member.file.refused || !member.in_range) return nullptr;
    return listing->hand_out(survey::output_name(member.file, false, false).shown);
}

// What saving every member that `vff -d` writes would pass of vff's output
// limits, in vff's words, one cause a line; empty when within them.
EMSCRIPTEN_KEEPALIVE const char* web_survey_limits(Listing* listing)
{
    std::vector<const survey::Member*> written;
    for (const survey::Member& member : listing->survey.members) {
        if (!member.file.refused) written.push_back(&member);
    }
    std::string causes;
    for (const std::string& cause : survey::limits_passed(survey::output_of(written), listing->survey.length, "written"))
        causes += cause + "\n";
    return listing->hand_out(causes);
}

// A member's problems, or with member -1 the folder file's own.
EMSCRIPTEN_KEEPALIVE std::uint32_t web_problem_count(const Listing* listing, std::int32_t member)
{
    return static_cast<std::uint32_t>(listing->problems(member).size());
}

EMSCRIPTEN_KEEPALIVE const char* web_problem_severity(const Listing* listing, std::int32_t member, std::uint32_t index)
{
    return survey::severity_name(problem_at(listing, member, index).severity).data();
}

EMSCRIPTEN_KEEPALIVE const char* web_problem_kind(const Listing* listing, std::int32_t member, std::uint32_t index)
{
    return problem_at(listing, member, index).kind.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* web_problem_text(const Listing* listing, std::int32_t member, std::uint32_t index)
{
    return problem_at(listing, member, index).text.c_str();
}

EMSCRIPTEN_KEEPALIVE vff_error web_open(std::uint32_t source, vff_folder** folder)
{
    const vff_input input = input_of(source);
    return vff_open_input(&input, folder, nullptr);
}

EMSCRIPTEN_KEEPALIVE int web_reads_as_text(const char* bytes, std::uint32_t size)
{
    return text::reads_as_text({bytes, size}) ? 1 : 0;
}

// Bytes as the DOS screen showed them, but for the line ends and tabs that
// text is laid out with; to be freed by the caller.
EMSCRIPTEN_KEEPALIVE char* web_text(const char* bytes, std::uint32_t size)
{
    try {
        std::string shown;
        shown.reserve(size);
        for (std::uint32_t i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == '\n' || byte == '\r' || byte == '\t') {
                shown += static_cast<char>(byte);
            } else {
                shown += text::cp437_glyph(byte);
            }
        }
        return copied(shown);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // extern "C"
