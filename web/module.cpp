// The WebAssembly module behind the page: libvff (vff.h) over bytes that
// JavaScript holds, and the few things of vff's that the header lacks. A
// folder file's bytes stay on the JavaScript side; each read copies only
// the range asked for. A file too
// large for one buffer is read there in slices, and a read of a slice not at
// hand fails as the input's: JavaScript fetches it and calls again.

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "folder/reader.hpp"
#include "libvff/callback_source.hpp"
#include "survey/pattern.hpp"
#include "survey/problem.hpp"
#include "survey/survey.hpp"
#include "source.hpp"
#include "text/cp437.hpp"
#include "vff.h"

// The source is a number that folder.js gave the bytes under.
EM_JS(double, source_size, (std::uint32_t source), { return Module.sources.get(source).size; });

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

}  // namespace

vff_input web::input_of(std::uint32_t source)
{
    return {reinterpret_cast<void*>(static_cast<std::uintptr_t>(source)), input_size, input_read_at};
}

namespace {

// The last text handed out, kept until the next.
std::string handed;

const char* hand_out(std::string text)
{
    handed = std::move(text);
    return handed.c_str();
}

char* copied(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Where JavaScript finds the fields of vff.h's structures.
constexpr std::uint32_t layout[] = {
    sizeof(vff_entry),   offsetof(vff_entry, data_offset), offsetof(vff_entry, data_length),
    offsetof(vff_entry, name), offsetof(vff_entry, name_utf8),
    sizeof(vff_problem), offsetof(vff_problem, severity),  offsetof(vff_problem, other),
    offsetof(vff_problem, kind), offsetof(vff_problem, text),
};

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const std::uint32_t* web_layout()
{
    return layout;
}

EMSCRIPTEN_KEEPALIVE vff_error web_open(std::uint32_t source, vff_folder** folder)
{
    const vff_input input = web::input_of(source);
    return vff_open_input(&input, folder, nullptr);
}

// Why a folder file does not open, in vff's words, one error a line: what
// vff_strerror's short text leaves out. Empty where a slice of the file is
// not at hand or memory ran out.
EMSCRIPTEN_KEEPALIVE const char* web_open_refusal(std::uint32_t source)
{
    try {
        const auto reading = libvff::callback_source(web::input_of(source));
        folder::Reader reader(*reading);
        std::string errors;
        for (const survey::Problem& problem : survey::survey(reader, reading->size(), {}, {}).problems) {
            if (problem.severity == survey::Severity::error) errors += problem.text + "\n";
        }
        return hand_out(std::move(errors));
    } catch (const std::bad_alloc&) {
        return hand_out({});
    } catch (const libvff::InputError&) {
        return hand_out({});
    }
}

// A member's name as vff shows it: "member N" where it is empty.
EMSCRIPTEN_KEEPALIVE const char* web_shown(const char* stored, std::int32_t number)
{
    return hand_out(survey::shown_member(stored, number));
}

// Marks in chosen[i] whether entry i's name matches `pattern` as vff -F
// matches it; returns how many do.
EMSCRIPTEN_KEEPALIVE std::uint32_t web_filter(const vff_folder* folder, const char* pattern, std::uint8_t* chosen)
{
    const std::uint32_t count = vff_count(folder);
    std::memset(chosen, 0, count);
    vff_entry entry{};
    const auto found = survey::choose({pattern}, {}, count, [&](std::size_t i) -> std::string_view {
        vff_entry_at(folder, static_cast<std::uint32_t>(i), &entry);
        return {entry.name, entry.name_length};
    });
    for (const std::size_t i : found.members) chosen[i] = 1;
    return static_cast<std::uint32_t>(found.members.size());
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
