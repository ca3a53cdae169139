#include "writer/write.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "file_source/file_source.hpp"
#include "fileio/fileio.hpp"
#include "folder/reader.hpp"
#include "writer/create.hpp"
#include "writer/edit.hpp"
#include "writer/sequence.hpp"
#include "writer/update.hpp"

namespace writer {
namespace {

// What a refusal of the system interrupted, handed to the file layer as its
// step and turned into the message's text here.
enum class WriteStep : std::uint16_t {
    open_file = 1,
    read_file,
    open_folder,
    read_folder,
    open_directory,
    create_new,
    write_new,
    sync_new,
    commit_new,
    sync_directory,
};

std::string doing(fileio::Step s)
{
    switch (steps::as<WriteStep>(s)) {
    case WriteStep::open_file: return "cannot open it";
    case WriteStep::read_file: return "cannot read it";
    case WriteStep::open_folder: return "cannot open it";
    case WriteStep::read_folder: return "cannot read it";
    case WriteStep::open_directory: return "cannot open its directory";
    case WriteStep::create_new: return "cannot make a temporary file beside it";
    case WriteStep::write_new: return "cannot write the new folder file";
    case WriteStep::sync_new: return "cannot flush the new folder file to the disk";
    case WriteStep::commit_new: return "cannot put the new folder file in its place";
    case WriteStep::sync_directory: return "cannot flush its directory to the disk";
    }
    return "failed";
}

Notice error(std::string source, std::string text) { return {Notice::Level::error, std::move(source), std::move(text)}; }

// The folder file's path as the directory it lies in and its name there.
struct Location {
    std::string directory;
    std::string name;
};

Location location_of(const std::string& folder)
{
    const std::string_view name = base_name(folder);
    return Location{folder.substr(0, folder.size() - name.size()), std::string(name)};
}

// The sources as first looked at: their lengths and what they are. Files
// are opened again one at a time as they are copied, so that any number of
// them can be given.
struct Inputs {
    std::vector<Input> planned;  // named after the member's name where one is given
    std::vector<const Source*> sources;
    std::vector<std::optional<fileio::Identity>> identities;  // of files
};

void look_at_file(const Source& source, std::string named, std::optional<fileio::Identity> output,
                  const fileio::Directory& here, Inputs& inputs, WriteOutcome& outcome)
{
    const std::string& path = source.path;
    try {
        const fileio::Found found = fileio::look_at(here, path, steps::tag(WriteStep::open_file));
        if (found.directory) {
            outcome.notices.push_back(error(path, "is a directory: name the files in it, as the shell's " + path +
                                                      (path.ends_with('/') ? "*" : "/*") + " does"));
        } else if (output && found.identity == *output) {
            outcome.notices.push_back(error(path, "is the folder file itself"));
        } else {
            inputs.planned.push_back({std::move(named), found.length});
            inputs.sources.push_back(&source);
            inputs.identities.push_back(found.identity);
        }
    } catch (const fileio::Error& e) {
        outcome.notices.push_back(error(path, doing(e.step) + ": " + e.what()));
        outcome.system_error = e.system_error;
    }
}

Inputs look_at_inputs(const std::vector<Source>& sources, std::optional<fileio::Identity> output, WriteOutcome& outcome)
{
    const fileio::Directory here = fileio::Directory::current();
    Inputs inputs;
    for (const Source& source : sources) {
        if (!source.name.empty() && base_name(source.name) != source.name) {
            outcome.notices.push_back(error(source.name, "a member's name has no directory in it"));
        } else if (source.bytes != nullptr) {
            inputs.planned.push_back({source.name, source.bytes->size()});
            inputs.sources.push_back(&source);
            inputs.identities.emplace_back();
        } else {
            look_at_file(source, source.name.empty() ? source.path : source.name, output, here, inputs, outcome);
        }
    }
    return inputs;
}

// A source that is no longer what was planned with: another file under its
// name, or another length.
struct Changed {
    std::string path;
};

// Large pieces are copied a part at a time, so that a progress bar moves.
constexpr std::int64_t copy_part = 64 << 20;
// A caller's source is read through a buffer of this size.
constexpr std::size_t source_buffer = 1 << 20;

// The plan's bytes into the new file, each source read where the plan says.
class PlanWriter {
public:
    PlanWriter(const Inputs& inputs, fileio::File* folder, Progress* progress)
        : inputs_(inputs), folder_(folder), progress_(progress)
    {
    }

    void write(const Plan& plan, fileio::File& out)
    {
        std::int64_t total = 0;
        for (const Piece& piece : plan.pieces) total += piece.length;
        if (progress_) progress_->start(total, static_cast<std::int64_t>(plan.placed.size()));
        for (const Piece& piece : plan.pieces) {
            switch (piece.source) {
            case Piece::Source::bytes:
                out.write(std::as_bytes(std::span(piece.bytes)), steps::tag(WriteStep::write_new));
                if (progress_) progress_->advance(piece.length, 0);
                break;
            case Piece::Source::input: {
                current_ = piece.input;
                if (folder::Source* bytes = inputs_.sources[piece.input]->bytes) {
                    copy_source(*bytes, piece, out);
                } else {
                    fileio::File input = open_again(piece.input);
                    copy(input, piece, WriteStep::read_file, out);
                }
                if (progress_) progress_->advance(0, 1);
                current_.reset();
                break;
            }
            case Piece::Source::folder:
                copy(*folder_, piece, WriteStep::read_folder, out);
                break;
            case Piece::Source::zeros:
                write_zeros(piece.length, out);
                break;
            }
        }
        if (progress_) progress_->end();
    }

    // The source being read when a step failed, if one was.
    std::string subject() const { return current_ ? inputs_.planned[*current_].path : std::string(); }

private:
    fileio::File open_again(std::size_t input)
    {
        const Input& planned = inputs_.planned[input];
        const std::string& path = inputs_.sources[input]->path;
        fileio::File file = fileio::open_existing(fileio::Directory::current(), path, steps::tag(WriteStep::open_file));
        if (file.identity() != inputs_.identities[input] || file.length(steps::tag(WriteStep::read_file)) != planned.length) {
            throw Changed{path};
        }
        return file;
    }

    // A caller's source of another length than planned has changed.
    void copy_source(folder::Source& from, const Piece& piece, fileio::File& out)
    {
        const Input& planned = inputs_.planned[piece.input];
        if (from.size() != planned.length) throw Changed{planned.path};
        std::vector<std::byte> buffer(static_cast<std::size_t>(std::min<std::int64_t>(piece.length, source_buffer)));
        for (std::int64_t done = 0; done < piece.length;) {
            const auto part = static_cast<std::size_t>(std::min<std::int64_t>(piece.length - done, source_buffer));
            const std::span into(buffer.data(), part);
            if (from.read_at(piece.offset + done, into, steps::tag(WriteStep::read_file)) != part) throw Changed{planned.path};
            out.write(into, steps::tag(WriteStep::write_new));
            done += static_cast<std::int64_t>(part);
            if (progress_) progress_->advance(static_cast<std::int64_t>(part), 0);
        }
    }

    void write_zeros(std::int64_t length, fileio::File& out)
    {
        const std::vector<std::byte> zeros(static_cast<std::size_t>(std::min<std::int64_t>(length, source_buffer)));
        for (std::int64_t done = 0; done < length;) {
            const auto part = static_cast<std::size_t>(std::min<std::int64_t>(length - done, source_buffer));
            out.write(std::span(zeros.data(), part), steps::tag(WriteStep::write_new));
            done += static_cast<std::int64_t>(part);
            if (progress_) progress_->advance(static_cast<std::int64_t>(part), 0);
        }
    }

    void copy(fileio::File& from, const Piece& piece, WriteStep reading, fileio::File& out)
    {
        for (std::int64_t done = 0; done < piece.length;) {
            const std::int64_t part = std::min(piece.length - done, copy_part);
            out.copy_from(from, static_cast<std::int32_t>(piece.offset + done), static_cast<std::int32_t>(part),
                          folder::max_offset, steps::tag(reading), steps::tag(WriteStep::write_new));
            done += part;
            if (progress_) progress_->advance(part, 0);
        }
    }

    const Inputs& inputs_;
    fileio::File* folder_;
    Progress* progress_;
    std::optional<std::size_t> current_;
};

// Writes the plan under a temporary name in the folder file's directory,
// flushes it, and renames it over the folder file.
std::int64_t write_beside(const Location& place, const Plan& plan, PlanWriter& writer, fileio::File* old_folder)
{
    const fileio::Directory directory = fileio::Directory::open(place.directory, steps::tag(WriteStep::open_directory));
    fileio::NewFile replacement = fileio::NewFile::create(directory, steps::tag(WriteStep::create_new));
    writer.write(plan, replacement.file());
    if (old_folder) replacement.file().take_permissions_of(*old_folder, steps::tag(WriteStep::write_new));
    const std::int64_t length = replacement.file().length(steps::tag(WriteStep::write_new));
    replacement.file().sync(steps::tag(WriteStep::sync_new));
    // Windows replaces no file that is open.
    if (old_folder) old_folder->close(steps::tag(WriteStep::read_folder));
    replacement.commit(place.name, steps::tag(WriteStep::commit_new));
    directory.sync(steps::tag(WriteStep::sync_directory));
    return length;
}

// Writes `plan` beside the folder file and records it in `outcome`; a
// refusal while a source is copied names that source in `subject`.
void write_planned(WriteOutcome& outcome, std::string& subject, const Location& place, const Plan& plan,
                   const Inputs& inputs, fileio::File* folder, Progress* progress)
{
    PlanWriter writer(inputs, folder, progress);
    try {
        outcome.length = write_beside(place, plan, writer, folder);
    } catch (const fileio::Error&) {
        subject = writer.subject();
        throw;
    }
    outcome.members = plan.placed;
    outcome.written = true;
}

// Runs one write's work; a refusal of the system or a source that changed
// meanwhile ends it as an error of the outcome.
template <class Work>
WriteOutcome writing(Work work)
{
    WriteOutcome outcome;
    std::string subject;
    try {
        work(outcome, subject);
    } catch (const fileio::Error& e) {
        outcome.notices.push_back(error(subject, doing(e.step) + ": " + e.what()));
        outcome.system_error = e.system_error;
    } catch (const Changed& changed) {
        outcome.notices.push_back(error(changed.path, "changed while the folder file was written; nothing is changed"));
    }
    return outcome;
}

}  // namespace

namespace {

// A new folder file planned by `plan_for` from the sources, over any file at
// its path.
WriteOutcome create_with(const WriteRequest& request, const Planner& plan_for)
{
    return writing([&](WriteOutcome& outcome, std::string& subject) {
        const Location place = location_of(request.folder);
        const fileio::Directory directory = fileio::Directory::open(place.directory, steps::tag(WriteStep::open_directory));
        const auto existing = place.name.empty() ? std::nullopt
                                                 : fileio::identity_at(directory, place.name, steps::tag(WriteStep::open_folder));
        if (existing && request.keep_existing) {
            outcome.notices.push_back({Notice::Level::warning, {}, "exists, and -n leaves it as it is"});
            return;
        }
        if (const auto refused = count_refusal(request.sources.size())) {
            outcome.notices.push_back(*refused);
            return;
        }
        const Inputs inputs = look_at_inputs(request.sources, existing, outcome);
        if (!outcome.notices.empty()) return;
        Plan plan = plan_for(Folder{0, {}}, inputs.planned);
        outcome.notices = plan.notices;
        if (plan.refused()) return;
        write_planned(outcome, subject, place, plan, inputs, nullptr, request.progress);
    });
}

// An edit of the folder file: its entries read, the sources looked at, the
// plan made from them and written over it.
WriteOutcome edit_folder(const WriteRequest& request, const Planner& plan_for)
{
    const std::string& path = request.folder;
    return writing([&](WriteOutcome& outcome, std::string& subject) {
        const Location place = location_of(path);
        fileio::File folder = fileio::open_existing(fileio::Directory::current(), path, steps::tag(WriteStep::open_folder));
        file_source::FileSource source(folder, steps::tag(WriteStep::read_folder));
        folder::Reader reader(source);
        const folder::Step reading = steps::tag(WriteStep::read_folder);
        if (!reader.has_magic(reading)) {
            outcome.notices.push_back(error({}, "not a folder file"));
            return;
        }
        std::vector<folder::EntryFields> entries;
        const std::int16_t count = reader.entry_count(reading);
        for (std::int32_t number = 1; number <= count; ++number) {
            const folder::Entry entry = reader.entry(number, reading);
            entries.push_back({entry.name, entry.data_offset, entry.data_length});
        }
        const Inputs inputs = look_at_inputs(request.sources, folder.identity(), outcome);
        if (std::ranges::any_of(outcome.notices, [](const Notice& n) { return n.level == Notice::Level::error; })) {
            return;
        }
        const Plan plan = plan_for(Folder{source.size(), entries}, std::span<const Input>(inputs.planned));
        outcome.notices.insert(outcome.notices.end(), plan.notices.begin(), plan.notices.end());
        if (plan.refused()) return;
        write_planned(outcome, subject, place, plan, inputs, &folder, request.progress);
    });
}

// The request of an edit that reads no sources.
WriteRequest without_sources(const WriteRequest& request)
{
    WriteRequest edit = request;
    edit.sources.clear();
    return edit;
}

}  // namespace

WriteOutcome create_folder(const WriteRequest& request)
{
    const CreateOptions options{.upper_case = request.upper_case};
    return create_with(request, [&](const Folder&, std::span<const Input> inputs) { return plan_create(inputs, options); });
}

WriteOutcome update_folder(const WriteRequest& request)
{
    return edit_folder(request, [](const Folder& folder, std::span<const Input> inputs) {
        return plan_update(folder.length, folder.entries, inputs);
    });
}

WriteOutcome add_to_folder(const WriteRequest& request)
{
    const CreateOptions options{.upper_case = request.upper_case};
    return edit_folder(request, [&](const Folder& folder, std::span<const Input> inputs) { return plan_add(folder, inputs, options); });
}

WriteOutcome delete_members(const WriteRequest& request, const Chooser& choose)
{
    return edit_folder(without_sources(request),
                       [&](const Folder& found, std::span<const Input>) { return plan_delete_chosen(found, choose); });
}

WriteOutcome rename_member(const WriteRequest& request, std::string_view old_name, std::string_view new_name)
{
    return edit_folder(without_sources(request),
                       [&](const Folder& found, std::span<const Input>) { return plan_rename_named(found, old_name, new_name); });
}

WriteOutcome compact_folder(const WriteRequest& request)
{
    return edit_folder(without_sources(request), [](const Folder& found, std::span<const Input>) { return plan_compact(found); });
}

WriteOutcome write_sequence(const WriteRequest& request, bool creating, std::span<const Step> steps)
{
    const Planner sequence = [&](const Folder& folder, std::span<const Input> inputs) {
        return plan_sequence(folder, inputs, steps);
    };
    return creating ? create_with(request, sequence) : edit_folder(request, sequence);
}

}  // namespace writer
