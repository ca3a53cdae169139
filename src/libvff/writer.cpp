// The C interface over the writer layer: a vff_writer collects the changes
// and hands them, as one sequence, to the same writer that vff's writing
// modes use, at the commit.
// Apart from reading, so that a build that only reads (the web page's) needs
// no writer.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folder/folder.hpp"
#include "folder/memory_source.hpp"
#include "libvff/callback_source.hpp"
#include "libvff/guarded.hpp"
#include "survey/lookup.hpp"
#include "text/cp437.hpp"
#include "writer/edits.hpp"
#include "writer/transaction.hpp"

namespace {

// One put: its name and where its bytes come from.
struct Put {
    std::optional<std::string> name;  // none: the path's last component
    std::string path;   // a file's, read at the commit
    std::vector<std::byte> bytes;
    std::unique_ptr<folder::Source> source;  // over bytes or the caller's input
};

// A change: a run of puts, a removal, a renaming or a compaction.
struct Change {
    enum class Kind { puts, remove, rename, compact };
    Kind kind;
    std::string name;      // remove, rename: the member's
    std::string new_name;  // rename
    std::size_t puts = 0;  // puts: how many, from the writer's next put on
};

}  // namespace

struct vff_writer {
    std::string path;
    bool creating;
    std::vector<Put> puts;        // every put's source, in order
    std::vector<Change> changes;  // in order; a run of puts is one change
    std::string refusal;
};

namespace {

vff_error start(const char* path, bool creating, vff_writer** writer)
{
    if (writer != nullptr) *writer = nullptr;
    return libvff::guarded(nullptr, [&] {
        if (path == nullptr || writer == nullptr) return VFF_ERROR_ARGUMENT;
        *writer = new vff_writer{path, creating, {}, {}, {}};
        return VFF_OK;
    });
}

std::string_view name_of(const Put& put)
{
    return put.name ? std::string_view(*put.name) : writer::base_name(put.path);
}

// The key of the member a put's name means: survey::member_key of its name
// in code page 437 (as the planners store it), or of its bytes where the
// code page lacks a character.
std::string key_of(const Put& put)
{
    const std::string_view name = name_of(put);
    return survey::member_key(text::to_cp437(name).value_or(std::string(name)));
}

// Puts in a row are one step, but for a put of a name put already in it: that
// one goes over the earlier, in a step of its own.
bool joins_last_change(const vff_writer& w, const Put& put)
{
    if (w.changes.empty() || w.changes.back().kind != Change::Kind::puts) return false;
    const auto run = std::span(w.puts).last(w.changes.back().puts);
    const std::string key = key_of(put);
    return std::ranges::none_of(run, [&](const Put& earlier) { return key_of(earlier) == key; });
}

void add_put(vff_writer& w, Put put)
{
    if (!joins_last_change(w, put)) w.changes.push_back({Change::Kind::puts, {}, {}, 0});
    w.puts.push_back(std::move(put));
    ++w.changes.back().puts;
}

// The writer's edits, one for each change; a new folder file is first made
// of the puts before any other change, or of none. Puts after it go over
// members of their names or after the last, as vff -r puts them.
std::vector<writer::Edit> edits_of(const vff_writer& w)
{
    std::vector<writer::Edit> edits;
    edits.reserve(w.changes.size() + 1);
    if (w.creating && (w.changes.empty() || w.changes.front().kind != Change::Kind::puts)) {
        edits.emplace_back(std::in_place_type<writer::Create>, writer::Create{});
    }
    for (const Change& change : w.changes) {
        switch (change.kind) {
        case Change::Kind::puts:
            if (w.creating && edits.empty()) {
                edits.emplace_back(std::in_place_type<writer::Create>, writer::Create{change.puts});
            } else {
                edits.emplace_back(std::in_place_type<writer::Put>, writer::Put{change.puts});
            }
            break;
        case Change::Kind::remove:
            edits.emplace_back(std::in_place_type<writer::Remove>, writer::Remove{writer::Chooser{}, change.name});
            break;
        case Change::Kind::rename:
            edits.emplace_back(std::in_place_type<writer::Rename>, writer::Rename{change.name, change.new_name});
            break;
        case Change::Kind::compact: edits.emplace_back(std::in_place_type<writer::Compact>, writer::Compact{}); break;
        }
    }
    return edits;
}

vff_error add_change(vff_writer* writer, Change change)
{
    return libvff::guarded(nullptr, [&] {
        writer->changes.push_back(std::move(change));
        return VFF_OK;
    });
}

std::vector<writer::MemberSource> sources_of(const vff_writer& w)
{
    std::vector<writer::MemberSource> sources;
    for (const Put& put : w.puts) {
        if (put.source) {
            sources.emplace_back(put.name.value_or(std::string()), put.source.get());
        } else {
            sources.emplace_back(put.path);
            sources.back().name = put.name;
        }
    }
    return sources;
}

// The errors among the notices, a line each, each naming its subject.
std::string refusal_of(const vff_writer& w, const writer::WriteOutcome& outcome)
{
    std::string text;
    for (const writer::Notice& notice : outcome.notices) {
        if (notice.level != writer::Notice::Level::error) continue;
        if (!text.empty()) text += '\n';
        text += (notice.source.empty() ? w.path : notice.source) + ": " + notice.text;
    }
    return text;
}

writer::WriteOutcome write(const vff_writer& w)
{
    return writer::write({.folder = w.path, .sources = sources_of(w)}, edits_of(w));
}

}  // namespace

extern "C" {

vff_error vff_writer_new(const char* path, vff_writer** writer)
{
    return start(path, true, writer);
}

vff_error vff_writer_open(const char* path, vff_writer** writer)
{
    return start(path, false, writer);
}

vff_error vff_writer_put_bytes(vff_writer* writer, const char* name_utf8, const void* bytes, std::size_t size)
{
    return libvff::guarded(nullptr, [&] {
        if (writer == nullptr || name_utf8 == nullptr || (bytes == nullptr && size > 0)) return VFF_ERROR_ARGUMENT;
        // Never a member's bytes: refused before they are copied.
        if (size > static_cast<std::uint64_t>(folder::max_member_length)) return VFF_ERROR_ARGUMENT;
        Put put{name_utf8, {}, std::vector<std::byte>(size), nullptr};
        if (size > 0) std::memcpy(put.bytes.data(), bytes, size);
        put.source = std::make_unique<folder::MemorySource>(put.bytes);
        add_put(*writer, std::move(put));
        return VFF_OK;
    });
}

vff_error vff_writer_put_path(vff_writer* writer, const char* name_utf8, const char* path)
{
    return libvff::guarded(nullptr, [&] {
        if (writer == nullptr || path == nullptr) return VFF_ERROR_ARGUMENT;
        // No name: the path's last component; an empty one is refused as any name kelpo refuses.
        add_put(*writer, Put{name_utf8 == nullptr ? std::nullopt : std::optional<std::string>(name_utf8), path, {}, nullptr});
        return VFF_OK;
    });
}

vff_error vff_writer_put_input(vff_writer* writer, const char* name_utf8, const vff_input* input)
{
    return libvff::guarded(nullptr, [&] {
        if (writer == nullptr || name_utf8 == nullptr || input == nullptr || input->size == nullptr ||
            input->read_at == nullptr) {
            return VFF_ERROR_ARGUMENT;
        }
        add_put(*writer, Put{name_utf8, {}, {}, libvff::callback_source(*input)});
        return VFF_OK;
    });
}

vff_error vff_writer_remove(vff_writer* writer, const char* name_utf8)
{
    if (writer == nullptr || name_utf8 == nullptr) return VFF_ERROR_ARGUMENT;
    return add_change(writer, {Change::Kind::remove, name_utf8, {}, 0});
}

vff_error vff_writer_rename(vff_writer* writer, const char* old_utf8, const char* new_utf8)
{
    if (writer == nullptr || old_utf8 == nullptr || new_utf8 == nullptr) return VFF_ERROR_ARGUMENT;
    return add_change(writer, {Change::Kind::rename, old_utf8, new_utf8, 0});
}

vff_error vff_writer_compact(vff_writer* writer)
{
    if (writer == nullptr) return VFF_ERROR_ARGUMENT;
    return add_change(writer, {Change::Kind::compact, {}, {}, 0});
}

vff_error vff_writer_commit(vff_writer* writer, std::int32_t* system_error)
{
    return libvff::guarded(system_error, [&] {
        if (writer == nullptr) return libvff::Failure{VFF_ERROR_ARGUMENT};
        writer->refusal.clear();
        const writer::WriteOutcome outcome = write(*writer);
        if (outcome.written) {
            delete writer;
            return libvff::Failure{VFF_OK};
        }
        writer->refusal = refusal_of(*writer, outcome);
        if (outcome.system_error != 0) {
            return libvff::Failure{VFF_ERROR_SYSTEM, static_cast<std::int32_t>(outcome.system_error)};
        }
        return libvff::Failure{VFF_ERROR_REFUSED};
    });
}

const char* vff_writer_refusal(const vff_writer* writer)
{
    return writer == nullptr ? "" : writer->refusal.c_str();
}

void vff_writer_abort(vff_writer* writer)
{
    delete writer;
}

}  // extern "C"
