#include "writer/transaction.hpp"

#include <algorithm>
#include <optional>

#include "file_source/file_source.hpp"
#include "fileio/fileio.hpp"
#include "writer/copy.hpp"
#include "writer/inputs.hpp"
#include "writer/sink.hpp"
#include "writer/write_step.hpp"
#include "wording/wording.hpp"

namespace writer {

std::string doing(fileio::Step step)
{
    switch (steps::as<WriteStep>(step)) {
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

namespace {

Notice kept_as_it_is() { return {Notice::Level::note, {}, wording::kept_existing()}; }

// The folder file's name no longer leads to the file locked: another run put
// a new one in place.
struct Moved {};

bool has_error(const std::vector<Notice>& notices)
{
    return std::ranges::any_of(notices, [](const Notice& n) { return n.level == Notice::Level::error; });
}

// What a file that is not a regular one is, as a message names it.
const char* kind_named(fileio::Found::Kind kind)
{
    switch (kind) {
    case fileio::Found::Kind::fifo: return "a FIFO";
    case fileio::Found::Kind::block_device: return "a block device";
    case fileio::Found::Kind::character_device: return "a character device";
    case fileio::Found::Kind::socket: return "a socket";
    case fileio::Found::Kind::directory: return "a directory";
    case fileio::Found::Kind::regular: break;
    }
    return "a file";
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

class Transaction {
public:
    Transaction(const WriteRequest& request, std::span<const Edit> edits, WriteOutcome& outcome)
        : request_(request), edits_(edits), outcome_(outcome), place_(location_of(request.folder)),
          creating_(creates(edits)), in_place_(writer::in_place(edits))
    {
    }

    // Raises a refusal of the system, Changed, or Moved to start again.
    void run()
    {
        if (!lock() || !look() || !plan()) return;
        outcome_.planned = true;
        outcome_.members = plan_.placed;
        outcome_.old_length = old_length_;
        if (!creating_) {
            file_source::FileSource source(*locked_, tag(WriteStep::read_folder));
            outcome_.unchanged = leaves_as_it_is(plan_, source, tag(WriteStep::read_folder));
        }
        if (outcome_.unchanged) {
            outcome_.written = !request_.dry_run;
            return;
        }
        if (request_.dry_run) {
            if (!in_place_) try_making_beside();
            outcome_.length = bytes_written(plan_, in_place_ ? std::optional(old_length_) : std::nullopt);
            return;
        }
        in_place_ ? write_in_place() : write_beside();
    }

    // The source being copied when the system refused, if one was.
    const std::string& subject() const { return subject_; }

private:
    // locked: the folder file open under the writers' lock; for a new
    // folder file, whatever stands at its name, where something does.
    bool lock()
    {
        // Members put into a folder file that is not there yet make it.
        if (!creating_ && puts_first() &&
            !fileio::identity_at(fileio::Directory::current(), request_.folder, tag(WriteStep::open_folder))) {
            make_anew(true);
        }
        if (creating_) {
            const fileio::Directory directory = fileio::Directory::open(place_.directory, tag(WriteStep::open_directory));
            if (!place_.name.empty()) existing_ = fileio::identity_at(directory, place_.name, tag(WriteStep::open_folder));
            if (existing_ && keeps_existing()) {
                if (making_) throw Moved{};
                outcome_.notices.push_back(kept_as_it_is());
                return false;
            }
            if (!existing_) return true;
        }
        // Where an open file keeps another run from putting its new folder
        // file in place (Windows), the name is looked at only under the
        // lock; elsewhere before the open, which a FIFO or a device must
        // never get.
        if (!fileio::open_files_refuse_replacement && !stands_as_a_file()) return false;
        locked_ = fileio::open_for_writing(fileio::Directory::current(), request_.folder, in_place_, request_.wait,
                                           tag(WriteStep::open_folder), tag(WriteStep::lock_folder));
        if (!locked_) {
            outcome_.notices.push_back(error({}, "another run is writing it; nothing is changed"));
            return false;
        }
        if (fileio::open_files_refuse_replacement && !stands_as_a_file()) {
            locked_.reset();
            return false;
        }
        // Waited for another run, which may have put a new folder file in place.
        if (!creating_) expect_still_there();
        return true;
    }

    bool keeps_existing() const { return std::get<Create>(edits_.front()).keep_existing; }

    bool puts_first() const { return !edits_.empty() && std::holds_alternative<Put>(edits_.front()); }

    // The edits from now on make a new folder file first, in place of none
    // (`where_none`, so that one made meanwhile by another run is edited
    // instead) or of an empty file.
    void make_anew(bool where_none)
    {
        made_edits_.assign(1, Create{0, {}, where_none});
        made_edits_.insert(made_edits_.end(), edits_.begin(), edits_.end());
        edits_ = made_edits_;
        creating_ = true;
        making_ = true;
    }

    // Only a file can be replaced by a file or changed where it lies: what
    // else stands at the name is refused here, by what it is.
    bool stands_as_a_file()
    {
        const fileio::Directory here = fileio::Directory::current();
        const std::optional<fileio::Identity> itself = fileio::identity_at(here, request_.folder, tag(WriteStep::open_folder));
        std::optional<fileio::Found> leads_to;
        try {
            leads_to = fileio::look_at(here, request_.folder, tag(WriteStep::open_folder));
        } catch (const fileio::Error&) {
            if (!itself) throw;
        }
        if (!leads_to) {
            outcome_.notices.push_back(error({}, "is a symbolic link that leads to nothing; nothing is changed"));
            return false;
        }
        const fileio::Found& found = *leads_to;
        const bool link = itself != found.identity;
        if (in_place_ && link) {
            outcome_.notices.push_back(error({}, "is a symbolic link, and --in-place writes only the file itself: name the "
                                                 "file it leads to; nothing is changed"));
            return false;
        }
        // A new folder file replaces a link itself, whatever it leads to.
        if (found.kind == fileio::Found::Kind::regular || found.kind == fileio::Found::Kind::directory ||
            (creating_ && link)) {
            return true;
        }
        outcome_.notices.push_back(error({}, std::string("is ") + kind_named(found.kind) +
                                                 ", not a file: a folder file cannot take its place; nothing is changed"));
        return false;
    }

    // Raises Moved where the name no longer leads to the file locked.
    void expect_still_there() const
    {
        if (fileio::look_at(fileio::Directory::current(), request_.folder, tag(WriteStep::open_folder)).identity !=
            locked_->identity()) {
            throw Moved{};
        }
    }

    // looked: the folder file's entries (a new one: only that it is one, or
    // empty), then the sources.
    bool look()
    {
        // An empty file, such as mktemp leaves, takes members put as -c would.
        if (!creating_ && puts_first() && locked_->length(tag(WriteStep::read_folder)) == 0) {
            make_anew(false);
            existing_ = locked_->identity();
        }
        if (creating_) {
            if (locked_ && !replaceable_by_new()) return false;
            if (const auto refused = count_refusal(request_.sources.size())) {
                outcome_.notices.push_back(*refused);
                return false;
            }
            inputs_ = look_at_inputs(request_, place_, existing_, outcome_);
            return outcome_.notices.empty();
        }
        file_source::FileSource source(*locked_, tag(WriteStep::read_folder));
        auto entries = entries_of(source, tag(WriteStep::read_folder), outcome_.notices);
        if (!entries) return false;
        entries_ = std::move(*entries);
        inputs_ = look_at_inputs(request_, place_, locked_->identity(), outcome_);
        if (has_error(outcome_.notices)) return false;
        old_length_ = source.size();
        return true;
    }

    // Only a folder file, or an empty file such as mktemp leaves, is replaced
    // by a new one: anything else at the name is more likely a FILE given first.
    bool replaceable_by_new()
    {
        const fileio::Step reading = tag(WriteStep::read_folder);
        if (locked_->length(reading) == 0) return true;
        file_source::FileSource source(*locked_, reading);
        if (folder::Reader(source).has_magic(reading)) return true;
        outcome_.notices.push_back(
            error({}, "exists and is not a folder file, so it is not replaced (remove it first to replace it)"));
        return false;
    }

    // planned: one plan of every edit; a refused one ends the run.
    bool plan()
    {
        SameBytes same;
        if (!creating_) {
            same = [&](std::size_t input, const folder::EntryFields& entry) {
                return holds_member_bytes(inputs_, input, *locked_, entry);
            };
        }
        const Folder found = creating_ ? Folder{0, {}} : Folder{old_length_, entries_};
        plan_ = plan_edits(found, inputs_.planned, edits_, same);
        outcome_.notices.insert(outcome_.notices.end(), plan_.notices.begin(), plan_.notices.end());
        return !plan_.refused();
    }

    // A dry run is refused where the real one would be before it writes: the
    // new file is made beside the old one, as the real run makes it, and
    // dropped at once.
    void try_making_beside() const
    {
        const fileio::Directory directory = fileio::Directory::open(place_.directory, tag(WriteStep::open_directory));
        const fileio::NewFile trial = fileio::NewFile::create(directory, tag(WriteStep::create_new));
    }

    // written, synced, checked, committed and the directory synced, for a
    // new file beside the old one.
    void write_beside()
    {
        const fileio::Directory directory = fileio::Directory::open(place_.directory, tag(WriteStep::open_directory));
        fileio::NewFile replacement = fileio::NewFile::create(directory, tag(WriteStep::create_new));
        fileio::File* old = locked_ ? &*locked_ : nullptr;
        write_plan(plan_, inputs_, old, request_.progress, WriteStep::write_new, replacement.file(), subject_);
        // An edit keeps who may read the folder file; a new one is the run's own.
        if (!creating_) replacement.file().take_permissions_of(*locked_, tag(WriteStep::write_new));
        const std::int64_t length = replacement.file().length(tag(WriteStep::write_new));
        replacement.file().sync(tag(WriteStep::sync_new));
        if (locked_) {
            expect_still_there();
            if (fileio::open_files_refuse_replacement) locked_->close(tag(WriteStep::read_folder));
        }
        if (creating_ && keeps_existing()) {
            if (!replacement.commit_unless_taken(place_.name, tag(WriteStep::commit_new))) {
                // Made by another program while this one was written: to be
                // edited as that one left it, or (-n) left as it is.
                if (making_) throw Moved{};
                outcome_.notices.push_back(kept_as_it_is());
                return;
            }
        } else {
            replacement.commit(place_.name, tag(WriteStep::commit_new));
        }
        directory.sync(tag(WriteStep::sync_directory));
        written(length);
    }

    // written, synced, checked and committed in place: the new members'
    // bytes, which the plan puts past everything any entry reads, then the
    // changed entries, each step on the disk before the next, so that every
    // member reads as its old bytes or its new ones whatever ends the run.
    // Until then any failure undoes it all.
    void write_in_place()
    {
        fileio::File& folder = *locked_;
        fileio::ChangeInPlace change(folder, old_length_);
        folder.move_to(old_length_, tag(WriteStep::write_in_place));
        const Plan tail = pieces_from(plan_, old_length_);
        write_plan(tail, inputs_, &folder, request_.progress, WriteStep::write_in_place, folder, subject_);
        folder.sync(tag(WriteStep::sync_in_place));
        std::int64_t length = 0;
        for (const Piece& piece : tail.pieces) length += piece.length;
        expect_still_there();
        save_entries(change);
        std::int64_t at = 0;
        for (const Piece& piece : plan_.pieces) {
            if (piece.source == Piece::Source::bytes && at < old_length_) {
                folder.move_to(at, tag(WriteStep::write_in_place));
                folder.write(std::as_bytes(std::span(piece.bytes)), tag(WriteStep::write_in_place));
                length += piece.length;
            }
            at += piece.length;
        }
        folder.sync(tag(WriteStep::sync_in_place));
        change.keep();
        written(length);
    }

    // The old bytes of the entries a change in place writes over, from the
    // first to the last, kept to be written back.
    void save_entries(fileio::ChangeInPlace& change)
    {
        std::int64_t first = old_length_, last = 0, at = 0;
        for (const Piece& piece : plan_.pieces) {
            if (piece.source == Piece::Source::bytes && at < old_length_) {
                first = std::min(first, at);
                last = std::max(last, std::min(at + piece.length, old_length_));
            }
            at += piece.length;
        }
        if (first < last) change.save(first, static_cast<std::size_t>(last - first), tag(WriteStep::read_folder));
    }

    void written(std::int64_t length)
    {
        outcome_.length = length;
        outcome_.members = plan_.placed;
        outcome_.written = true;
    }

    const WriteRequest& request_;
    std::span<const Edit> edits_;
    std::vector<Edit> made_edits_;  // the edits with a new folder file made first, where they make one
    WriteOutcome& outcome_;
    const Location place_;
    bool creating_;
    bool making_ = false;  // creating where the edits were to change a folder file
    const bool in_place_;
    std::optional<fileio::Identity> existing_;  // what stands at a new folder file's name
    std::optional<fileio::File> locked_;
    std::vector<folder::EntryFields> entries_;
    std::int64_t old_length_ = 0;
    Inputs inputs_;
    Plan plan_;
    std::string subject_;
};

}  // namespace

WriteOutcome write(const WriteRequest& request, std::span<const Edit> edits)
{
    for (;;) {
        WriteOutcome outcome;
        Transaction transaction(request, edits, outcome);
        try {
            transaction.run();
        } catch (const fileio::Error& e) {
            outcome.notices.push_back(error(transaction.subject(), doing(e.step) + ": " + e.what()));
            outcome.system_error = e.system_error;
        } catch (const Changed& changed) {
            outcome.notices.push_back(error(changed.path, "changed while the folder file was written; nothing is changed"));
        } catch (const Moved&) {
            continue;
        }
        return outcome;
    }
}

}  // namespace writer
