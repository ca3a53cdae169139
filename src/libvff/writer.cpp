// The C interface over the writer layer: a vff_writer collects the puts and
// hands them to the same writer that vff's writing modes use, at the commit.
// Apart from reading, so that a build that only reads (the web page's) needs
// no writer.

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "folder/memory_source.hpp"
#include "libvff/callback_source.hpp"
#include "libvff/guarded.hpp"
#include "writer/create.hpp"
#include "writer/update.hpp"
#include "writer/write.hpp"

namespace {

// One put: its name and where its bytes come from.
struct Put {
    std::string name;   // empty: the path's last component
    std::string path;   // a file's, read at the commit
    std::vector<std::byte> bytes;
    std::unique_ptr<folder::Source> source;  // over bytes or the caller's input
};

}  // namespace

struct vff_writer {
    std::string path;
    bool creating;
    std::vector<Put> puts;  // in order, each a step's input
    std::string refusal;
};

namespace {

vff_error start(const char* path, bool creating, vff_writer** writer)
{
    if (writer != nullptr) *writer = nullptr;
    return libvff::guarded(nullptr, [&] {
        if (path == nullptr || writer == nullptr) return VFF_ERROR_ARGUMENT;
        *writer = new vff_writer{path, creating, {}, {}};
        return VFF_OK;
    });
}

// The writer's steps: a new folder file is made of the puts; an existing
// one has them put over the members of their names.
std::vector<writer::Step> steps_of(const vff_writer& w)
{
    if (w.creating) {
        return {{[](const writer::Stage&, std::span<const writer::Input> inputs) { return writer::plan_create(inputs, {}); },
                 0, w.puts.size()}};
    }
    return {{[](const writer::Stage& stage, std::span<const writer::Input> inputs) {
                 return writer::plan_update(stage.length, stage.entries, inputs);
             },
             0, w.puts.size()}};
}

std::vector<writer::Source> sources_of(const vff_writer& w)
{
    std::vector<writer::Source> sources;
    for (const Put& put : w.puts) {
        if (put.source) {
            sources.emplace_back(put.name, put.source.get());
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
    return writer::write_sequence({w.path, w.creating, sources_of(w), steps_of(w)});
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
        Put put{name_utf8, {}, std::vector<std::byte>(size), nullptr};
        if (size > 0) std::memcpy(put.bytes.data(), bytes, size);
        put.source = std::make_unique<folder::MemorySource>(put.bytes);
        writer->puts.push_back(std::move(put));
        return VFF_OK;
    });
}

vff_error vff_writer_put_path(vff_writer* writer, const char* name_utf8, const char* path)
{
    return libvff::guarded(nullptr, [&] {
        if (writer == nullptr || path == nullptr) return VFF_ERROR_ARGUMENT;
        writer->puts.push_back(Put{name_utf8 == nullptr ? "" : name_utf8, path, {}, nullptr});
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
        writer->puts.push_back(Put{name_utf8, {}, {}, libvff::callback_source(*input)});
        return VFF_OK;
    });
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
