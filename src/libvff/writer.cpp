// The C interface over the writer layer: a vff_writer collects the changes
// and hands them, as one sequence, to the same writer that vff's writing
// modes use, at the commit.
// Apart from reading, so that a build that only reads (the web page's) needs
// no writer.

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "folder/folder.hpp"
#include "folder/memory_source.hpp"
#include "libvff/callback_source.hpp"
#include "libvff/guarded.hpp"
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

}  // namespace

struct vff_writer {
    std::string path;
    bool creating;
    std::vector<Put> puts;                // every put's source, in order
    std::vector<writer::Change> changes;  // in order, a put each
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

void add_put(vff_writer& w, Put put)
{
    w.changes.emplace_back(writer::PutSource{std::string(name_of(put))});
    w.puts.push_back(std::move(put));
}

vff_error add_change(vff_writer* writer, writer::Change change)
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
    return writer::write({.folder = w.path, .sources = sources_of(w)}, writer::edits_of_changes(w.changes, w.creating));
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
    return add_change(writer, writer::Remove{writer::Chooser{}, name_utf8});
}

vff_error vff_writer_rename(vff_writer* writer, const char* old_utf8, const char* new_utf8)
{
    if (writer == nullptr || old_utf8 == nullptr || new_utf8 == nullptr) return VFF_ERROR_ARGUMENT;
    return add_change(writer, writer::Rename{old_utf8, new_utf8});
}

vff_error vff_writer_compact(vff_writer* writer)
{
    if (writer == nullptr) return VFF_ERROR_ARGUMENT;
    return add_change(writer, writer::Compact{});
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
