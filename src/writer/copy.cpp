// The sources read into one buffer written a whole buffer at a time, the
// old folder file's bytes by the system's copy where it can.

#include "writer/copy.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace writer {
namespace {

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
            const std::size_t n = in.read_once({bytes_.get() + fill_, ask}, offset, tag(WriteStep::read_file));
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
        if (fill_ > 0) out_.write({bytes_.get(), fill_}, tag(writing_));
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
            if (!spooled) opened.emplace(fileio::open_looked_at(fileio::Directory::current(), path, tag(WriteStep::open_file)));
            if (copy(spooled ? spooled->file() : *opened, piece, WriteStep::read_file, out) < piece.length) throw Changed{path};
            return;
        }
        fileio::File file = fileio::open_looked_at(fileio::Directory::current(), path, tag(WriteStep::open_file));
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
            if (from.read_at(piece.offset + done, into, tag(WriteStep::read_file)) != part) throw Changed{planned.path};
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
                                  folder::max_offset, tag(reading), tag(writing_));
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

}  // namespace

void write_plan(const Plan& plan, const Inputs& inputs, fileio::File* folder, Progress* progress, WriteStep writing,
                fileio::File& out, std::string& subject)
{
    PlanWriter writer(inputs, folder, progress, writing);
    try {
        writer.write(plan, out);
    } catch (const fileio::Error&) {
        subject = writer.subject();
        throw;
    }
}

}  // namespace writer
