// The WebAssembly module behind the page: libvff over bytes that JavaScript
// holds, and vff's own survey of them. A folder file's bytes stay on the
// JavaScript side; each read copies only the range asked for.

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "folder/cp437.hpp"
#include "libvff/sources.hpp"
#include "survey/output_name.hpp"
#include "survey/survey.hpp"
#include "vff.h"

// The source is a number that folder.js gave the bytes under.
EM_JS(double, source_size, (std::uint32_t source), { return Module.sources.get(source).length; });

EM_JS(std::int32_t, source_read, (std::uint32_t source, double offset, std::byte* into, std::uint32_t size), {
    const bytes = Module.sources.get(source);
    const piece = bytes.subarray(Math.min(offset, bytes.length), Math.min(offset + size, bytes.length));
    HEAPU8.set(piece, into);
    return piece.length;
});

namespace {

int input_size(void* context, std::uint64_t* size)
{
    *size = static_cast<std::uint64_t>(source_size(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(context))));
    return 0;
}

int input_read_at(void* context, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* found)
{
    *found = static_cast<std::uint32_t>(source_read(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(context)),
                                                    static_cast<double>(offset), static_cast<std::byte*>(buffer), size));
    return 0;
}

vff_input input_of(std::uint32_t source)
{
    return {reinterpret_cast<void*>(static_cast<std::uintptr_t>(source)), input_size, input_read_at};
}

nlohmann::json problems_json(const std::vector<vff::Problem>& problems)
{
    nlohmann::json list = nlohmann::json::array();
    for (const vff::Problem& problem : problems) {
        list.push_back({{"severity", vff::severity_name(problem.severity)}, {"kind", problem.kind}, {"text", problem.text}});
    }
    return list;
}

// The file that `vff -d` writes the member to, or null where it writes none.
nlohmann::json file_name_json(const vff::Member& member)
{
    if (member.file.refused || !member.in_range) return nullptr;
    return vff::output_name(member.file, false, false).shown;
}

nlohmann::json member_json(const vff::Member& member)
{
    const folder::Entry& entry = member.entry;
    return {{"number", entry.number},
            {"name", folder::to_utf8(entry.name)},
            {"shown", vff::shown_member(entry.name, entry.number)},
            {"offset", entry.data_offset},
            {"length", entry.data_length},
            {"past_end", member.past_end},
            {"file_name", file_name_json(member)},
            {"problems", problems_json(member.problems)}};
}

char* copied(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

extern "C" {

// The survey as JSON text, to be freed by the caller; null when memory ran
// out.
EMSCRIPTEN_KEEPALIVE char* web_survey(std::uint32_t source)
{
    try {
        const auto reading = libvff::callback_source(input_of(source));
        folder::Reader reader(*reading);
        const vff::Survey survey = vff::survey(reader, reading->size(), {}, {});
        nlohmann::json members = nlohmann::json::array();
        for (const vff::Member& member : survey.members) members.push_back(member_json(member));
        const nlohmann::json object{{"length", survey.length},
                                    {"count", survey.is_folder ? nlohmann::json(survey.count) : nlohmann::json(nullptr)},
                                    {"problems", problems_json(survey.problems)},
                                    {"members", std::move(members)}};
        return copied(object.dump());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

EMSCRIPTEN_KEEPALIVE vff_error web_open(std::uint32_t source, vff_folder** folder)
{
    const vff_input input = input_of(source);
    return vff_open_input(&input, folder, nullptr);
}

// Bytes as the DOS screen showed them, but for the line ends and tabs that
// text is laid out with; to be freed by the caller.
EMSCRIPTEN_KEEPALIVE char* web_text(const char* bytes, std::uint32_t size)
{
    try {
        std::string text;
        text.reserve(size);
        for (std::uint32_t i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == '\n' || byte == '\r' || byte == '\t') {
                text += static_cast<char>(byte);
            } else {
                text += folder::glyph(byte);
            }
        }
        return copied(text);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // extern "C"
