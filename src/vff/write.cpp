#include "vff/write.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "fileio/fileio.hpp"
#include "folder/reader.hpp"
#include "vff/create.hpp"
#include "vff/update.hpp"

namespace vff {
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
    write_in_place,
    sync_in_place,
};

fileio::Step step(WriteStep s) { return static_cast<fileio::Step>(s); }

std::string doing(fileio::Step s)
{
    switch (static_cast<WriteStep>(s)) {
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
    case WriteStep::write_in_place: return "cannot write it where it lies";
    case WriteStep::sync_in_place: return "cannot flush it to the disk";
    }
    return "failed";
}

Notice error(std::string file, std::string text) { return {Notice::Level::error, std::move(file), std::move(text)}; }

// FOLDER as the directory it lies in and its name there.
struct Location {
    std::string directory;
    std::string name;
};

Location location_of(const std::string& folder)
{
    const std::string_view name = base_name(folder);
    return Location{folder.substr(0, folder.size() - name.size()), std::string(name)};
}

// The FILEs as first looked at: their lengths. They are opened again one at
// a time as they are copied, so that any number of them can be given, and
// refused there when they hold more or fewer bytes than planned.
struct Inputs {
    std::vector<Input> planned;
};

Inputs look_at_inputs(const WriteRequest& request, std::optional<fileio::Identity> output, std::vector<Notice>& notices)
{
    const fileio::Directory here = fileio::Directory::current();
    Inputs inputs;
    for (const std::string& argument : request.files) {
        try {
            const fileio::Found found = fileio::look_at(here, argument, step(WriteStep::open_file));
            if (found.directory) {
                notices.push_back(error(argument, "is a directory: name the files in it, as the shell's " + argument +
                                                      (argument.ends_with('/') ? "*" : "/*") + " does"));
            } else if (output && found.identity == *output) {
                notices.push_back(error(argument, "is the folder file itself"));
            } else {
                inputs.planned.push_back({argument, found.length});
            }
        } catch (const fileio::Error& e) {
            notices.push_back(error(argument, doing(e.step) + ": " + e.what()));
        }
    }
    return inputs;
}

// A FILE that is no longer what was planned with: another file under its
// name, or another length.
struct Changed {
    std::string file;
};

// Large pieces are copied a part at a time, so that a progress bar moves.
constexpr std::int64_t copy_part = 64 << 20;

// The new folder file's bytes gathered in one buffer, reused, and written a
// whole buffer at a time, so that every write but the last starts and ends
// on a page; the FILEs are read straight into it.
class BufferedOutput {
public:
    // Measured: larger buffers were slower, as the system zeroes each fresh
    // page of the cache they fill.
    static constexpr std::size_t capacity = 128 * 1024;

    BufferedOutput(fileio::File& out, WriteStep writing, Progress* progress)
        : out_(out), writing_(writing), progress_(progress), bytes_(std::make_unique_for_overwrite<std::byte[]>(capacity))
    {
    }

    void append(std::span<const std::byte> bytes)
    {
        while (!bytes.empty()) {
            const std::size_t n = std::min(bytes.size(), capacity - fill_);
            std::copy_n(bytes.begin(), n, bytes_.get() + fill_);
            bytes = bytes.subspan(n);
            filled(n);
        }
    }

    // All of `in`, which must hold `length` bytes, no more and no fewer. Each
    // read asks for one byte more than is left, so that a file of the
    // planned length is read to its end by the read that finishes it.
    void append_file(fileio::File& in, std::int64_t length, const std::string& argument)
    {
        for (std::int64_t offset = 0;;) {
            const std::int64_t left = length - offset;
            const auto ask = static_cast<std::size_t>(std::min<std::int64_t>(left + 1, capacity - fill_));
            const std::size_t n = in.read_once({bytes_.get() + fill_, ask}, offset, step(WriteStep::read_file));
            const auto got = static_cast<std::int64_t>(n);
            if (got > left || (n == 0 && left > 0)) throw Changed{argument};
            offset += got;
            filled(n);
            if (progress_) progress_->advance(got, 0);
            if (n == 0 || (offset == length && n < ask)) return;
        }
    }

    void flush()
    {
        if (fill_ > 0) out_.write({bytes_.get(), fill_}, step(writing_));
        fill_ = 0;
    }

private:
    void filled(std::size_t n)
    {
        fill_ += n;
        if (fill_ == capacity) flush();
    }

    fileio::File& out_;
    WriteStep writing_;
    Progress* progress_;
    std::unique_ptr<std::byte[]> bytes_;
    std::size_t fill_ = 0;
};

// The plan's bytes into the new file, each FILE read where the plan says.
class PlanWriter {
public:
    PlanWriter(const Inputs& inputs, fileio::File* folder, Progress* progress, WriteStep writing = WriteStep::write_new)
        : inputs_(inputs), folder_(folder), progress_(progress), writing_(writing)
    {
    }

    void write(const Plan& plan, fileio::File& out)
    {
        std::int64_t total = 0;
        for (const Piece& piece : plan.pieces) total += piece.length;
        if (progress_) progress_->start(total, static_cast<std::int64_t>(plan.placed.size()));
        BufferedOutput output(out, writing_, progress_);
        for (const Piece& piece : plan.pieces) {
            switch (piece.source) {
            case Piece::Source::bytes:
                output.append(std::as_bytes(std::span(piece.bytes)));
                if (progress_) progress_->advance(piece.length, 0);
                break;
            case Piece::Source::input: {
                current_ = piece.input;
                const Input& planned = inputs_.planned[piece.input];
                fileio::File input = fileio::open_looked_at(fileio::Directory::current(), planned.argument, step(WriteStep::open_file));
                output.append_file(input, planned.length, planned.argument);
                if (progress_) progress_->advance(0, 1);
                current_.reset();
                break;
            }
            case Piece::Source::folder:
                // The old folder file's bytes go by the system's copy where it can.
                output.flush();
                copy(*folder_, piece, WriteStep::read_folder, out);
                break;
            }
        }
        output.flush();
        if (progress_) progress_->end();
    }

    // The FILE being read when a step failed, if one was.
    std::string subject() const { return current_ ? inputs_.planned[*current_].argument : std::string(); }

private:
    void copy(fileio::File& from, const Piece& piece, WriteStep reading, fileio::File& out)
    {
        for (std::int64_t done = 0; done < piece.length;) {
            const std::int64_t part = std::min(piece.length - done, copy_part);
            out.copy_from(from, static_cast<std::int32_t>(piece.offset + done), static_cast<std::int32_t>(part),
                          step(reading), step(writing_));
            done += part;
            if (progress_) progress_->advance(part, 0);
        }
    }

    const Inputs& inputs_;
    fileio::File* folder_;
    Progress* progress_;
    WriteStep writing_;
    std::optional<std::size_t> current_;
};

// Writes the plan under a temporary name in the folder file's directory,
// flushes it, and renames it over the folder file.
std::int64_t write_beside(const Location& place, const Plan& plan, PlanWriter& writer, fileio::File* old_folder)
{
    const fileio::Directory directory = fileio::Directory::open(place.directory, step(WriteStep::open_directory));
    fileio::remove_new_files_when_interrupted();
    fileio::NewFile replacement = fileio::NewFile::create(directory, step(WriteStep::create_new));
    writer.write(plan, replacement.file());
    if (old_folder) replacement.file().take_permissions_of(*old_folder, step(WriteStep::write_new));
    const std::int64_t length = replacement.file().length(step(WriteStep::write_new));
    replacement.file().sync(step(WriteStep::sync_new));
    // Windows replaces no file that is open.
    if (old_folder) old_folder->close(step(WriteStep::read_folder));
    replacement.commit(place.name, step(WriteStep::commit_new));
    directory.sync(step(WriteStep::sync_directory));
    return length;
}

// The plan's pieces from `from` on: what a change in place has to write
// past the old end, with the folder's zeros where a piece of other bytes
// lies past it. Every entry it changes is the caller's.
Plan pieces_from(const Plan& plan, std::int64_t from)
{
    Plan tail;
    std::int64_t at = 0;
    for (const Piece& piece : plan.pieces) {
        const std::int64_t end = at + piece.length;
        if (end > from && piece.source == Piece::Source::input) {
            tail.pieces.push_back(piece);
        } else if (end > from) {
            const std::int64_t start = std::max(at, from);
            const std::int64_t offset = piece.source == Piece::Source::folder ? piece.offset + start - at : start;
            tail.pieces.push_back({Piece::Source::folder, end - start, {}, 0, offset});
        }
        at = end;
    }
    tail.placed = plan.placed;
    return tail;
}

// -u --in-place: the new members' bytes, which the plan puts past
// everything any entry reads, then the changed entries, each step on the
// disk before the next, so that every member reads as its old bytes or its
// new ones whatever ends the run.
std::int64_t write_in_place(const Plan& plan, PlanWriter& writer, fileio::File& folder, std::int64_t old_length)
{
    folder.move_to(old_length, step(WriteStep::write_in_place));
    const Plan tail = pieces_from(plan, old_length);
    writer.write(tail, folder);
    folder.sync(step(WriteStep::sync_in_place));
    std::int64_t written = 0;
    for (const Piece& piece : tail.pieces) written += piece.length;
    std::int64_t at = 0;
    for (const Piece& piece : plan.pieces) {
        if (piece.source == Piece::Source::bytes && at < old_length) {
            folder.move_to(at, step(WriteStep::write_in_place));
            folder.write(std::as_bytes(std::span(piece.bytes)), step(WriteStep::write_in_place));
            written += piece.length;
        }
        at += piece.length;
    }
    folder.sync(step(WriteStep::sync_in_place));
    return written;
}

// The folder file as the reader's source.
class FolderSource : public folder::Source {
public:
    explicit FolderSource(fileio::File& file) : file_(file) {}
    std::size_t read_at(std::int64_t offset, std::span<std::byte> into, folder::Step) override
    {
        return file_.read(into, static_cast<std::int32_t>(offset), step(WriteStep::read_folder));
    }
    std::int64_t size() override { return file_.length(step(WriteStep::read_folder)); }

private:
    fileio::File& file_;
};

// Writes `plan` beside the folder file, or with `in_place_past` into it past
// that offset, and records it in `outcome`; a refusal while a FILE is copied
// names that FILE in `subject`.
void write_planned(WriteOutcome& outcome, std::string& subject, const Location& place, const Plan& plan,
                   const Inputs& inputs, fileio::File* folder, Progress* progress,
                   std::optional<std::int64_t> in_place_past = std::nullopt)
{
    PlanWriter writer(inputs, folder, progress, in_place_past ? WriteStep::write_in_place : WriteStep::write_new);
    try {
        outcome.length = in_place_past ? write_in_place(plan, writer, *folder, *in_place_past)
                                       : write_beside(place, plan, writer, folder);
    } catch (const fileio::Error&) {
        subject = writer.subject();
        throw;
    }
    outcome.members = plan.placed;
    outcome.written = true;
}

// Runs one mode's work; a refusal of the system or a FILE that changed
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
    } catch (const Changed& changed) {
        outcome.notices.push_back(error(changed.file, "changed while the folder file was written; nothing is changed"));
    }
    return outcome;
}

}  // namespace

WriteOutcome create_folder(const WriteRequest& request)
{
    return writing([&](WriteOutcome& outcome, std::string& subject) {
        const Location place = location_of(request.folder);
        const fileio::Directory directory = fileio::Directory::open(place.directory, step(WriteStep::open_directory));
        const auto existing = place.name.empty() ? std::nullopt
                                                 : fileio::identity_at(directory, place.name, step(WriteStep::open_folder));
        if (existing && request.no_overwrite) {
            outcome.notices.push_back({Notice::Level::warning, {}, "exists, and -n leaves it as it is"});
            return;
        }
        if (const auto refused = count_refusal(request.files.size())) {
            outcome.notices.push_back(*refused);
            return;
        }
        const Inputs inputs = look_at_inputs(request, existing, outcome.notices);
        if (!outcome.notices.empty()) return;
        Plan plan = plan_create(inputs.planned, {.upper_case = request.upper_case});
        outcome.notices = plan.notices;
        if (plan.refused()) return;
        write_planned(outcome, subject, place, plan, inputs, nullptr, request.progress);
    });
}

WriteOutcome update_folder(const WriteRequest& request)
{
    return writing([&](WriteOutcome& outcome, std::string& subject) {
        const Location place = location_of(request.folder);
        // LOCK: the writer's lock (branch hardenwrite) is taken here, before
        // the folder file is read, once it lands.
        const fileio::Directory here = fileio::Directory::current();
        fileio::File folder = request.in_place ? fileio::open_for_update(here, request.folder, step(WriteStep::open_folder))
                                               : fileio::open_existing(here, request.folder, step(WriteStep::open_folder));
        FolderSource source(folder);
        folder::Reader reader(source);
        if (!reader.has_magic()) {
            outcome.notices.push_back(error({}, "not a folder file"));
            return;
        }
        std::vector<StoredEntry> entries;
        const std::int16_t count = reader.entry_count();
        for (std::int32_t number = 1; number <= count; ++number) {
            const folder::Entry entry = reader.entry(number);
            entries.push_back({entry.name, entry.data_offset, entry.data_length});
        }
        const Inputs inputs = look_at_inputs(request, folder.identity(), outcome.notices);
        if (std::ranges::any_of(outcome.notices, [](const Notice& n) { return n.level == Notice::Level::error; })) {
            return;
        }
        const std::int64_t old_length = source.size();
        const Plan plan = plan_update(old_length, entries, inputs.planned, request.in_place);
        outcome.notices.insert(outcome.notices.end(), plan.notices.begin(), plan.notices.end());
        if (plan.refused()) return;
        write_planned(outcome, subject, place, plan, inputs, &folder, request.progress,
                      request.in_place ? std::optional(old_length) : std::nullopt);
    });
}

}  // namespace vff
