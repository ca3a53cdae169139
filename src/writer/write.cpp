#include "writer/write.hpp"

#include <algorithm>
#include <memory>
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
    lock_folder,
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

std::string doing(fileio::Step s)
{
    switch (steps::as<WriteStep>(s)) {
    case WriteStep::open_file: return "cannot open it";
    case WriteStep::read_file: return "cannot read it";
    case WriteStep::open_folder: return "cannot open it";
    case WriteStep::lock_folder: return "cannot lock it";
    case WriteStep::write_in_place: return "cannot write it where it lies";
    case WriteStep::sync_in_place: return "cannot flush it to the disk";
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
Notice kept_as_it_is() { return {Notice::Level::note, {}, "exists, and -n leaves it as it is"}; }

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

// The sources as first looked at: their lengths. Files are opened again one
// at a time as they are copied, so that any number of them can be given, and
// refused there when they hold more or fewer bytes than planned. A file whose length says nothing (a pipe, a device,
// a file of the kernel's that says 0) is read to its end at once into a file
// without a name beside the folder file, and copied from there.
struct Inputs {
    std::vector<Input> planned;  // named after the member's name where one is given
    std::vector<const MemberSource*> sources;
    std::vector<std::unique_ptr<fileio::NewFile>> spooled;  // null: read from the source itself
    std::unique_ptr<fileio::Directory> spool_directory;
};

// Whether a source's length may not be what it gives.
bool length_says_nothing(const fileio::Found& found, const std::string& path)
{
    if (!found.regular) return true;
    if (found.length > 0) return false;
    fileio::File file = fileio::open_existing(fileio::Directory::current(), path, steps::tag(WriteStep::open_file));
    std::byte first[1];
    return file.read(first, 0, 0, steps::tag(WriteStep::read_file)) > 0;
}

// Reads the source at `path` to its end, or to one byte past the longest
// member, into a new file in the folder file's directory.
std::unique_ptr<fileio::NewFile> spool(Inputs& inputs, const Location& place, const std::string& path,
                                       std::int64_t& length)
{
    if (!inputs.spool_directory) {
        inputs.spool_directory = std::make_unique<fileio::Directory>(
            fileio::Directory::open(place.directory, steps::tag(WriteStep::open_directory)));
    }
    auto spooled = std::make_unique<fileio::NewFile>(fileio::NewFile::create(*inputs.spool_directory, steps::tag(WriteStep::create_new)));
    fileio::File source = fileio::open_stream(fileio::Directory::current(), path, steps::tag(WriteStep::open_file));
    length = spooled->file().append_stream(source, folder::max_member_length + 1, steps::tag(WriteStep::read_file),
                                           steps::tag(WriteStep::write_new));
    return spooled;
}

void look_at_file(const MemberSource& source, std::string named, const Location& place,
                  std::optional<fileio::Identity> output, Inputs& inputs, WriteOutcome& outcome)
{
    const std::string& path = source.path;
    std::vector<Notice>& notices = outcome.notices;
    try {
        const fileio::Found found = fileio::look_at(fileio::Directory::current(), path, steps::tag(WriteStep::open_file));
        if (found.directory) {
            notices.push_back(error(path, "is a directory: name the files in it, as the shell's " + path +
                                              (path.ends_with('/') ? "*" : "/*") + " does"));
            return;
        }
        if (output && found.identity == *output) {
            notices.push_back(error(path, "is the folder file itself"));
            return;
        }
        std::int64_t length = found.length;
        std::unique_ptr<fileio::NewFile> spooled;
        if (length_says_nothing(found, path)) {
            spooled = spool(inputs, place, path, length);
            if (length > folder::max_member_length) {
                notices.push_back(error(path, "gives more than " + std::to_string(folder::max_member_length) +
                                                  " bytes: a member holds at most " +
                                                  std::to_string(folder::max_member_length) +
                                                  " bytes (its length is a signed 32-bit number)"));
                return;
            }
        }
        inputs.planned.push_back({std::move(named), length});
        inputs.sources.push_back(&source);
        inputs.spooled.push_back(std::move(spooled));
    } catch (const fileio::Error& e) {
        notices.push_back(error(path, doing(e.step) + ": " + e.what()));
        outcome.system_error = e.system_error;
    }
}

Inputs look_at_inputs(const WriteRequest& request, const Location& place, std::optional<fileio::Identity> output,
                      WriteOutcome& outcome)
{
    Inputs inputs;
    for (const MemberSource& source : request.sources) {
        if (!source.name.empty() && base_name(source.name) != source.name) {
            outcome.notices.push_back(error(source.name, "a member's name has no directory in it"));
        } else if (source.bytes != nullptr) {
            inputs.planned.push_back({source.name, source.bytes->size()});
            inputs.sources.push_back(&source);
            inputs.spooled.emplace_back();
        } else {
            look_at_file(source, source.name.empty() ? source.path : source.name, place, output, inputs, outcome);
        }
    }
    return inputs;
}

// Whether source `input` holds what extracting `entry` from `folder` gives,
// zeros past the folder file's end included.
bool holds_member_bytes(const Inputs& inputs, std::size_t input, fileio::File& folder, const folder::EntryFields& entry)
{
    const std::int64_t length = std::max(entry.data_length, 0);
    if (length > 0 && (entry.data_offset < 0 || entry.data_offset + length > folder::max_offset + 1)) return false;
    folder::Source* given = inputs.sources[input]->bytes;
    std::optional<fileio::File> opened;
    fileio::NewFile* spooled = inputs.spooled[input].get();
    if (!spooled && !given) {
        opened.emplace(fileio::open_existing(fileio::Directory::current(), inputs.sources[input]->path,
                                             steps::tag(WriteStep::open_file)));
    }
    constexpr std::size_t block = 64 * 1024;
    std::vector<std::byte> theirs(block), ours(block);
    for (std::int64_t done = 0; done < length;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(length - done, block));
        if (given) {
            if (given->read_at(done, std::span(theirs).first(n), steps::tag(WriteStep::read_file)) < n) return false;
        } else {
            (spooled ? spooled->file() : *opened).read(std::span(theirs).first(n), done, folder::max_offset,
                                                        steps::tag(WriteStep::read_file));
        }
        folder.read(std::span(ours).first(n), entry.data_offset + done, folder::max_offset, steps::tag(WriteStep::read_folder));
        if (!std::equal(theirs.begin(), theirs.begin() + static_cast<std::ptrdiff_t>(n), ours.begin())) return false;
        done += static_cast<std::int64_t>(n);
    }
    return true;
}

// A source that is no longer what was planned with: another file under its
// name, or another length.
struct Changed {
    std::string path;
};

// The folder file's name no longer leads to the file locked: another run put
// a new one in place.
struct Moved {};

// Large pieces are copied a part at a time, so that a progress bar moves.
constexpr std::int64_t copy_part = 64 << 20;

// The new folder file's bytes gathered in one buffer, reused, and written a
// whole buffer at a time, so that every write but the last starts and ends
// on a page; the sources are read straight into it.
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
    void append_file(fileio::File& in, std::int64_t length, const std::string& path)
    {
        for (std::int64_t offset = 0;;) {
            const std::int64_t left = length - offset;
            const auto ask = static_cast<std::size_t>(std::min<std::int64_t>(left + 1, capacity - fill_));
            const std::size_t n = in.read_once({bytes_.get() + fill_, ask}, offset, steps::tag(WriteStep::read_file));
            const auto got = static_cast<std::int64_t>(n);
            if (got > left || (n == 0 && left > 0)) throw Changed{path};
            offset += got;
            filled(n);
            if (progress_) progress_->advance(got, 0);
            if (n == 0 || (offset == length && n < ask)) return;
        }
    }

    void flush()
    {
        if (fill_ > 0) out_.write({bytes_.get(), fill_}, steps::tag(writing_));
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

// The plan's bytes into the new file, each source read where the plan says.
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
            case Piece::Source::input:
                current_ = piece.input;
                copy_input(piece, output, out);
                if (progress_) progress_->advance(0, 1);
                current_.reset();
                break;
            case Piece::Source::folder:
                // The old folder file's bytes go by the system's copy where it can.
                output.flush();
                copy(*folder_, piece, WriteStep::read_folder, out);
                break;
            case Piece::Source::zeros:
                append_zeros(piece.length, output);
                break;
            }
        }
        output.flush();
        if (progress_) progress_->end();
    }

    // The source being read when a step failed, if one was.
    std::string subject() const { return current_ ? inputs_.planned[*current_].path : std::string(); }

private:
    // A source opened again is read into the buffer and refused there when
    // it holds more or fewer bytes than planned; one read to its end first
    // is copied from its nameless file.
    // A part of a source (where a sequence's later step keeps only some of
    // its bytes) is copied by the system's copy, as the folder file's bytes
    // are; a caller's own source is read into the buffer.
    void copy_input(const Piece& piece, BufferedOutput& output, fileio::File& out)
    {
        const Input& planned = inputs_.planned[piece.input];
        if (folder::Source* given = inputs_.sources[piece.input]->bytes) {
            append_source(*given, piece, output);
            return;
        }
        const std::string& path = inputs_.sources[piece.input]->path;
        fileio::NewFile* spooled = inputs_.spooled[piece.input].get();
        const bool whole = piece.offset == 0 && piece.length == planned.length;
        if (spooled || !whole) {
            output.flush();
            std::optional<fileio::File> opened;
            if (!spooled) opened.emplace(fileio::open_looked_at(fileio::Directory::current(), path, steps::tag(WriteStep::open_file)));
            if (copy(spooled ? spooled->file() : *opened, piece, WriteStep::read_file, out) < piece.length) throw Changed{path};
            return;
        }
        fileio::File file = fileio::open_looked_at(fileio::Directory::current(), path, steps::tag(WriteStep::open_file));
        output.append_file(file, planned.length, path);
    }

    // A caller's source of another length than planned has changed.
    void append_source(folder::Source& from, const Piece& piece, BufferedOutput& output)
    {
        const Input& planned = inputs_.planned[piece.input];
        if (from.size() != planned.length) throw Changed{planned.path};
        std::vector<std::byte> buffer(static_cast<std::size_t>(std::min<std::int64_t>(piece.length, BufferedOutput::capacity)));
        for (std::int64_t done = 0; done < piece.length;) {
            const auto part = static_cast<std::size_t>(std::min<std::int64_t>(piece.length - done, BufferedOutput::capacity));
            const std::span into(buffer.data(), part);
            if (from.read_at(piece.offset + done, into, steps::tag(WriteStep::read_file)) != part) throw Changed{planned.path};
            output.append(into);
            done += static_cast<std::int64_t>(part);
            if (progress_) progress_->advance(static_cast<std::int64_t>(part), 0);
        }
    }

    void append_zeros(std::int64_t length, BufferedOutput& output)
    {
        const std::vector<std::byte> zeros(static_cast<std::size_t>(std::min<std::int64_t>(length, BufferedOutput::capacity)));
        for (std::int64_t done = 0; done < length;) {
            const auto part = static_cast<std::size_t>(std::min<std::int64_t>(length - done, BufferedOutput::capacity));
            output.append(std::span(zeros.data(), part));
            done += static_cast<std::int64_t>(part);
            if (progress_) progress_->advance(static_cast<std::int64_t>(part), 0);
        }
    }

    // Returns how many of the piece's bytes `from` held.
    std::int64_t copy(fileio::File& from, const Piece& piece, WriteStep reading, fileio::File& out)
    {
        std::int64_t held = 0;
        for (std::int64_t done = 0; done < piece.length;) {
            const std::int64_t part = std::min(piece.length - done, copy_part);
            held += out.copy_from(from, static_cast<std::int32_t>(piece.offset + done), static_cast<std::int32_t>(part),
                                  folder::max_offset, steps::tag(reading), steps::tag(writing_));
            done += part;
            if (progress_) progress_->advance(part, 0);
        }
        return held;
    }

    const Inputs& inputs_;
    fileio::File* folder_;
    Progress* progress_;
    WriteStep writing_;
    std::optional<std::size_t> current_;
};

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

// update in place: the new members' bytes, which the plan puts past
// everything any entry reads, then the changed entries, each step on the
// disk before the next, so that every member reads as its old bytes or its
// new ones whatever ends the run. Returns how many bytes were written.
std::int64_t write_in_place(const Plan& plan, PlanWriter& writer, fileio::File& folder, std::int64_t old_length)
{
    folder.move_to(old_length, steps::tag(WriteStep::write_in_place));
    const Plan tail = pieces_from(plan, old_length);
    writer.write(tail, folder);
    folder.sync(steps::tag(WriteStep::sync_in_place));
    std::int64_t written = 0;
    for (const Piece& piece : tail.pieces) written += piece.length;
    std::int64_t at = 0;
    for (const Piece& piece : plan.pieces) {
        if (piece.source == Piece::Source::bytes && at < old_length) {
            folder.move_to(at, steps::tag(WriteStep::write_in_place));
            folder.write(std::as_bytes(std::span(piece.bytes)), steps::tag(WriteStep::write_in_place));
            written += piece.length;
        }
        at += piece.length;
    }
    folder.sync(steps::tag(WriteStep::sync_in_place));
    return written;
}

// The folder file that is there already, open and locked while its
// replacement is written.
struct OldFolder {
    fileio::File& file;
    const std::string& path;
    bool keep_permissions;  // update keeps them; create makes a folder file of its own
};

// Opens the folder file at `path` and takes the writers' lock on it; nullopt,
// with an error, where another run holds it and `wait` is false.
std::optional<fileio::File> open_locked(const std::string& path, bool wait, std::vector<Notice>& notices,
                                        bool for_update = false)
{
    const fileio::Directory here = fileio::Directory::current();
    std::optional<fileio::File> file = fileio::open_for_writing(
        here, path, for_update, wait, steps::tag(WriteStep::open_folder), steps::tag(WriteStep::lock_folder));
    if (!file) notices.push_back(error({}, "another run is writing it; nothing is changed"));
    return file;
}

// Only a folder file, or an empty file such as mktemp leaves, is replaced
// by a new one: anything else at the name is more likely a FILE given first.
bool replaceable_by_create(fileio::File& file, std::vector<Notice>& notices)
{
    const fileio::Step reading = steps::tag(WriteStep::read_folder);
    if (file.length(reading) == 0) return true;
    file_source::FileSource source(file, reading);
    if (folder::Reader(source).has_magic(reading)) return true;
    notices.push_back(error({}, "exists and is not a folder file, so it is not replaced (remove it first to replace it)"));
    return false;
}

// Raises Moved where `path` no longer leads to `file`.
void expect_still_there(const fileio::File& file, const std::string& path)
{
    if (fileio::look_at(fileio::Directory::current(), path, steps::tag(WriteStep::open_folder)).identity != file.identity()) {
        throw Moved{};
    }
}

// Writes the plan under a temporary name in the folder file's directory,
// flushes it, and renames it over the folder file; with `keep_existing`, only
// where nothing stands at its name (nullopt where something does).
std::optional<std::int64_t> write_beside(const Location& place, const Plan& plan, PlanWriter& writer,
                                         const std::optional<OldFolder>& old, bool keep_existing)
{
    const fileio::Directory directory = fileio::Directory::open(place.directory, steps::tag(WriteStep::open_directory));
    fileio::NewFile replacement = fileio::NewFile::create(directory, steps::tag(WriteStep::create_new));
    writer.write(plan, replacement.file());
    if (old && old->keep_permissions) replacement.file().take_permissions_of(old->file, steps::tag(WriteStep::write_new));
    const std::int64_t length = replacement.file().length(steps::tag(WriteStep::write_new));
    replacement.file().sync(steps::tag(WriteStep::sync_new));
    if (old) {
        expect_still_there(old->file, old->path);
        if (fileio::open_files_refuse_replacement) old->file.close(steps::tag(WriteStep::read_folder));
    }
    if (!keep_existing) {
        replacement.commit(place.name, steps::tag(WriteStep::commit_new));
    } else if (!replacement.commit_unless_taken(place.name, steps::tag(WriteStep::commit_new))) {
        return std::nullopt;
    }
    directory.sync(steps::tag(WriteStep::sync_directory));
    return length;
}

// Writes `plan` beside the folder file and records it in `outcome`; a
// refusal while a source is copied names that source in `subject`.
// With `in_place_past`, the plan goes into the old folder file past that
// offset instead.
void write_planned(WriteOutcome& outcome, std::string& subject, const Location& place, const Plan& plan,
                   const Inputs& inputs, const std::optional<OldFolder>& old, const WriteRequest& request,
                   std::optional<std::int64_t> in_place_past = std::nullopt)
{
    PlanWriter writer(inputs, old ? &old->file : nullptr, request.progress,
                      in_place_past ? WriteStep::write_in_place : WriteStep::write_new);
    std::optional<std::int64_t> length;
    try {
        length = in_place_past ? write_in_place(plan, writer, old->file, *in_place_past)
                               : write_beside(place, plan, writer, old, request.keep_existing);
    } catch (const fileio::Error&) {
        subject = writer.subject();
        throw;
    }
    if (!length) {
        // Made by another program while this one was written.
        outcome.notices.push_back(kept_as_it_is());
        return;
    }
    outcome.length = *length;
    outcome.members = plan.placed;
    outcome.written = true;
}

// Runs one write's work; a refusal of the system or a source that changed
// meanwhile ends it as an error of the outcome.
// A folder file that another run replaced meanwhile starts the work again.
template <class Work>
WriteOutcome writing(Work work)
{
    for (;;) {
        WriteOutcome outcome;
        std::string subject;
        try {
            work(outcome, subject);
        } catch (const fileio::Error& e) {
            outcome.notices.push_back(error(subject, doing(e.step) + ": " + e.what()));
            outcome.system_error = e.system_error;
        } catch (const Changed& changed) {
            outcome.notices.push_back(error(changed.path, "changed while the folder file was written; nothing is changed"));
        } catch (const Moved&) {
            continue;
        }
        return outcome;
    }
}

// A new folder file planned by `plan_for` from the sources as looked at,
// over any folder file at its path.
template <class Planner>
WriteOutcome create_with(const WriteRequest& request, Planner plan_for)
{
    return writing([&](WriteOutcome& outcome, std::string& subject) {
        const Location place = location_of(request.folder);
        const fileio::Directory directory = fileio::Directory::open(place.directory, steps::tag(WriteStep::open_directory));
        const auto existing = place.name.empty() ? std::nullopt
                                                 : fileio::identity_at(directory, place.name, steps::tag(WriteStep::open_folder));
        if (existing && request.keep_existing) {
            outcome.notices.push_back(kept_as_it_is());
            return;
        }
        std::optional<fileio::File> old;
        if (existing) {
            old = open_locked(request.folder, request.wait, outcome.notices);
            if (!old || !replaceable_by_create(*old, outcome.notices)) return;
        }
        if (const auto refused = count_refusal(request.sources.size())) {
            outcome.notices.push_back(*refused);
            return;
        }
        const Inputs inputs = look_at_inputs(request, place, existing, outcome);
        if (!outcome.notices.empty()) return;
        Plan plan = plan_for(inputs);
        outcome.notices = plan.notices;
        if (plan.refused()) return;
        std::optional<OldFolder> replaced;
        if (old) replaced.emplace(OldFolder{*old, request.folder, false});
        write_planned(outcome, subject, place, plan, inputs, replaced, request);
    });
}

// An edit of the folder file: locked, its entries read, the sources looked
// at, the plan made from them and written over it. `plan_for` is given the
// folder file as found, the sources and the open folder file.
template <class Planner>
WriteOutcome edit_folder(const WriteRequest& request, Planner plan_for)
{
    return writing([&](WriteOutcome& outcome, std::string& subject) {
        const Location place = location_of(request.folder);
        std::optional<fileio::File> locked = open_locked(request.folder, request.wait, outcome.notices, request.in_place);
        if (!locked) return;
        fileio::File& folder = *locked;
        // Waited for another run, which may have put a new folder file in place.
        expect_still_there(folder, request.folder);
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
        const Inputs inputs = look_at_inputs(request, place, folder.identity(), outcome);
        if (std::ranges::any_of(outcome.notices, [](const Notice& n) { return n.level == Notice::Level::error; })) {
            return;
        }
        const std::int64_t old_length = source.size();
        const Plan plan = plan_for(Folder{old_length, entries}, inputs, folder);
        outcome.notices.insert(outcome.notices.end(), plan.notices.begin(), plan.notices.end());
        if (plan.refused()) return;
        write_planned(outcome, subject, place, plan, inputs, OldFolder{folder, request.folder, true}, request,
                      request.in_place ? std::optional(old_length) : std::nullopt);
    });
}

// The request of an edit that moves members' bytes, and so writes a new
// folder file, never the old one where it lies.
WriteRequest anew(const WriteRequest& request)
{
    WriteRequest edit = request;
    edit.in_place = false;
    return edit;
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
    const CreateOptions options{.upper_case = request.upper_case, .raw_names = request.raw_names};
    return create_with(request, [&](const Inputs& inputs) { return plan_create(inputs.planned, options); });
}

WriteOutcome update_folder(const WriteRequest& request)
{
    return edit_folder(request, [&](const Folder& found, const Inputs& inputs, fileio::File& folder) {
        const SameBytes same = [&](std::size_t input, const folder::EntryFields& entry) {
            return holds_member_bytes(inputs, input, folder, entry);
        };
        return plan_update(found.length, found.entries, inputs.planned, same, request.raw_names, request.in_place);
    });
}

WriteOutcome add_to_folder(const WriteRequest& request)
{
    const CreateOptions options{.upper_case = request.upper_case, .raw_names = request.raw_names};
    return edit_folder(anew(request), [&](const Folder& found, const Inputs& inputs, fileio::File& folder) {
        const SameBytes same = [&](std::size_t input, const folder::EntryFields& entry) {
            return holds_member_bytes(inputs, input, folder, entry);
        };
        return plan_add(found, inputs.planned, options, same);
    });
}

WriteOutcome delete_members(const WriteRequest& request, const Chooser& choose)
{
    return edit_folder(anew(without_sources(request)), [&](const Folder& found, const Inputs&, fileio::File&) {
        return plan_delete_chosen(found, choose);
    });
}

WriteOutcome rename_member(const WriteRequest& request, std::string_view old_name, std::string_view new_name)
{
    return edit_folder(without_sources(request), [&](const Folder& found, const Inputs&, fileio::File&) {
        return plan_rename_named(found, old_name, new_name);
    });
}

WriteOutcome compact_folder(const WriteRequest& request)
{
    return edit_folder(anew(without_sources(request)), [](const Folder& found, const Inputs&, fileio::File&) {
        return plan_compact(found);
    });
}

WriteOutcome write_sequence(const WriteRequest& request, bool creating, std::span<const SequenceStep> steps)
{
    if (creating) {
        return create_with(request, [&](const Inputs& inputs) { return plan_sequence(Folder{0, {}}, inputs.planned, steps); });
    }
    // Only some of the steps keep members' bytes where they lie: a sequence
    // writes a new folder file.
    return edit_folder(anew(request), [&](const Folder& found, const Inputs& inputs, fileio::File& folder) {
        const SameBytes same = [&](std::size_t input, const folder::EntryFields& entry) {
            return holds_member_bytes(inputs, input, folder, entry);
        };
        return plan_sequence(found, inputs.planned, steps, same);
    });
}

}  // namespace writer
