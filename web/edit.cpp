// The page's edits of a folder file, planned by the writer as vff plans
// them. The plan says which pieces the new folder file is made of (bytes of
// its own, ranges of the sources and of the old folder file, zeros), and
// folder.js makes a Blob of those pieces: ranges of the files stay slices of
// the files, never copied into one buffer.

#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libvff/callback_source.hpp"
#include "source.hpp"
#include "survey/problem.hpp"
#include "text/cp437.hpp"
#include "writer/create.hpp"
#include "writer/edits.hpp"
#include "writer/sink.hpp"

// Whether source `input` holds the bytes of member `number` of the folder
// file: 1 or 0 where folder.js has compared them, -1 where it has not yet.
EM_JS(std::int32_t, same_known, (std::uint32_t input, std::int32_t number), {
    return Module.editing.same(input, number);
});

namespace {

struct Editing {
    std::vector<writer::Change> changes;  // in order, a put each
    std::vector<std::uint32_t> sources;   // folder.js's numbers of the puts' bytes, in order
    writer::Plan plan;
    std::vector<std::pair<std::uint32_t, std::int32_t>> asked;  // comparisons folder.js has yet to make
};

enum Planned : std::int32_t { planned = 0, refused = 1, questions = 2, not_at_hand = 3, no_memory = 4 };

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE Editing* web_edit_new()
{
    return new Editing{};
}

EMSCRIPTEN_KEEPALIVE void web_edit_free(Editing* editing)
{
    delete editing;
}

// A member of the bytes of `source` put under `name` (UTF-8): over the
// member that name means, else after the last, as vff -r does; upper-cased
// as -U does with `upper_case`.
EMSCRIPTEN_KEEPALIVE void web_edit_put(Editing* editing, const char* name, std::uint32_t source, int upper_case)
{
    editing->changes.emplace_back(writer::PutSource{name, {.upper_case = upper_case != 0, .raw_names = false}});
    editing->sources.push_back(source);
}

// The member `name` (UTF-8) means removed, as vff_writer_remove does; or,
// with a number, that member, as vff --delete removes the members a pattern
// matches.
EMSCRIPTEN_KEEPALIVE void web_edit_remove(Editing* editing, const char* name, std::int32_t number)
{
    if (number <= 0) {
        editing->changes.emplace_back(writer::Remove{{}, name});
        return;
    }
    editing->changes.emplace_back(writer::Remove{[number](std::span<const folder::EntryFields>) {
        return writer::Choice{{number}, {}};
    }});
}

// The member `from` means renamed to `to`, stored as given, or upper-cased
// as a new member's name is with -U.
EMSCRIPTEN_KEEPALIVE void web_edit_rename(Editing* editing, const char* from, const char* to, int upper_case)
{
    std::string name = to;
    if (upper_case != 0) {
        std::vector<writer::Notice> ignored;  // the plan tells the name's refusals
        if (const auto stored = text::to_cp437(name)) {
            if (const auto upper = writer::checked_member_name(*stored, name, true, ignored)) name = text::from_cp437(*upper);
        }
    }
    editing->changes.emplace_back(writer::Rename{from, name});
}

EMSCRIPTEN_KEEPALIVE void web_edit_compact(Editing* editing)
{
    editing->changes.emplace_back(writer::Compact{});
}

// Plans the edits over the folder file of `folder`, as the writer's sink
// does; whether they were planned, refused, wait on comparisons folder.js
// is to make (web_edit_asked), or on a slice of a file not at hand.
EMSCRIPTEN_KEEPALIVE std::int32_t web_edit_plan(Editing* editing, std::uint32_t folder)
{
    try {
        editing->plan = {};
        editing->asked.clear();
        const auto old = libvff::callback_source(web::input_of(folder));
        auto entries = writer::entries_of(*old, {}, editing->plan.notices);
        if (!entries) return refused;
        std::vector<writer::Input> inputs;
        for (const writer::Change& change : editing->changes) {
            const auto* put = std::get_if<writer::PutSource>(&change);
            if (put == nullptr) continue;
            if (auto refusal = writer::given_name_refusal(put->name)) editing->plan.notices.push_back(*refusal);
            const std::uint32_t source = editing->sources[inputs.size()];
            inputs.push_back({put->name, libvff::callback_source(web::input_of(source))->size()});
        }
        if (!editing->plan.notices.empty()) return refused;
        const writer::SameBytes same = [&](std::size_t input, const folder::EntryFields& entry) {
            std::int32_t number = 0;
            for (std::size_t e = 0; e < entries->size(); ++e) {
                if (&(*entries)[e] == &entry) number = static_cast<std::int32_t>(e + 1);
            }
            const std::int32_t known = same_known(static_cast<std::uint32_t>(input), number);
            if (known < 0) editing->asked.emplace_back(static_cast<std::uint32_t>(input), number);
            return known == 1;
        };
        const std::vector<writer::Edit> edits = writer::edits_of_changes(editing->changes, false);
        editing->plan = writer::plan_edits({old->size(), *entries}, inputs, edits, same);
        if (!editing->asked.empty()) return questions;
        return editing->plan.refused() ? refused : planned;
    } catch (const libvff::InputError&) {
        return not_at_hand;
    } catch (const std::bad_alloc&) {
        return no_memory;
    }
}

EMSCRIPTEN_KEEPALIVE std::uint32_t web_edit_asked_count(const Editing* editing)
{
    return static_cast<std::uint32_t>(editing->asked.size());
}

// Comparison i asked for: the source (0-based, in the order of the puts)
// and the member number.
EMSCRIPTEN_KEEPALIVE std::uint32_t web_edit_asked_input(const Editing* editing, std::uint32_t i)
{
    return editing->asked[i].first;
}

EMSCRIPTEN_KEEPALIVE std::int32_t web_edit_asked_member(const Editing* editing, std::uint32_t i)
{
    return editing->asked[i].second;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t web_edit_notice_count(const Editing* editing)
{
    return static_cast<std::uint32_t>(editing->plan.notices.size());
}

EMSCRIPTEN_KEEPALIVE const char* web_edit_notice_severity(const Editing* editing, std::uint32_t i)
{
    return survey::severity_name(editing->plan.notices[i].level).data();
}

// The name of the source it is about, empty for the folder file.
EMSCRIPTEN_KEEPALIVE const char* web_edit_notice_source(const Editing* editing, std::uint32_t i)
{
    return editing->plan.notices[i].source.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* web_edit_notice_text(const Editing* editing, std::uint32_t i)
{
    return editing->plan.notices[i].text.c_str();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t web_edit_piece_count(const Editing* editing)
{
    return static_cast<std::uint32_t>(editing->plan.pieces.size());
}

// Piece i of the new folder file: its kind (0 bytes of the plan, 1 a
// source's, 2 the old folder file's, zeros past its end, 3 zeros), its
// length, and the source and offset it is read from.
EMSCRIPTEN_KEEPALIVE std::int32_t web_edit_piece_kind(const Editing* editing, std::uint32_t i)
{
    return static_cast<std::int32_t>(editing->plan.pieces[i].source);
}

EMSCRIPTEN_KEEPALIVE double web_edit_piece_length(const Editing* editing, std::uint32_t i)
{
    return static_cast<double>(editing->plan.pieces[i].length);
}

EMSCRIPTEN_KEEPALIVE double web_edit_piece_offset(const Editing* editing, std::uint32_t i)
{
    return static_cast<double>(editing->plan.pieces[i].offset);
}

EMSCRIPTEN_KEEPALIVE std::uint32_t web_edit_piece_input(const Editing* editing, std::uint32_t i)
{
    return static_cast<std::uint32_t>(editing->plan.pieces[i].input);
}

EMSCRIPTEN_KEEPALIVE const char* web_edit_piece_bytes(const Editing* editing, std::uint32_t i)
{
    return editing->plan.pieces[i].bytes.data();
}

}  // extern "C"
