// File access rules that hold on every platform, over the backend's calls.

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "fileio/backend.hpp"
#include "fileio/fileio.hpp"

namespace fileio {
namespace {

constexpr std::size_t zero_block = 64 * 1024;
constexpr std::size_t copy_block = 128 * 1024;
// The kernel's copy moves whole pages only where both sides sit at the same
// place in a page; elsewhere it is slower than reading into a buffer.
constexpr std::int64_t page_size = 4096;

void write_all(Handle handle, const std::byte* data, std::size_t size, std::int64_t& offset, Step where)
{
    while (size > 0) {
        const std::size_t n = backend::write(handle, data, size, where);
        // Nothing written and no error: the disk is full.
        if (n == 0) throw Error{where, Operation::transfer, backend::disk_full_error()};
        data += n;
        size -= n;
        offset += static_cast<std::int64_t>(n);
    }
}

// A hole holds the zeros without taking disk blocks. Where the file system or
// the process's file-size limit refuses it, the zeros are written, so that the
// file ends where a byte-by-byte copy would have stopped.
void append_zeros(Handle handle, std::int64_t count, std::int64_t& offset, Step where)
{
    if (count <= 0) return;
    if (backend::extend(handle, offset + count)) {
        offset += count;
        return;
    }
    const auto zeros = std::make_unique<std::byte[]>(zero_block);
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, zero_block));
        write_all(handle, zeros.get(), n, offset, where);
        count -= static_cast<std::int64_t>(n);
    }
}

// Copies up to `count` bytes from `in` at `position` to the end of `out` and
// returns how many the input held before its end.
std::int64_t copy_present_bytes(Handle in, std::int64_t position, std::int64_t count, Handle out,
                                std::int64_t& out_offset, Step reading, Step writing)
{
    const std::int64_t start = position;
    // The system copies where it can and the offsets agree within a page.
    // Once it refuses, or fails, or finds the end, plain reads and writes take
    // over: they tell a failing read from a failing write, and an end from a
    // refusal.
    const bool pages_line_up = (position - out_offset) % page_size == 0;
    while (pages_line_up && count > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 30));
        const std::optional<std::size_t> n = backend::system_copy(in, position, out, chunk);
        if (!n || *n == 0) break;
        position += static_cast<std::int64_t>(*n);
        count -= static_cast<std::int64_t>(*n);
        out_offset += static_cast<std::int64_t>(*n);
    }
    std::vector<std::byte> buffer(copy_block);
    // After a block fails to read, its bytes are read one by one, so that the
    // bytes before the failing one are written, as a byte-by-byte copy would.
    std::int64_t one_by_one_until = position;
    while (count > 0) {
        const std::int64_t block = position < one_by_one_until ? 1 : static_cast<std::int64_t>(buffer.size());
        const auto chunk = static_cast<std::size_t>(std::min(count, block));
        std::size_t n = 0;
        if (chunk == 1) {
            n = backend::read_at(in, buffer.data(), chunk, position, reading);
        } else if (const auto found = backend::try_read_at(in, buffer.data(), chunk, position)) {
            n = *found;
        } else {
            one_by_one_until = position + static_cast<std::int64_t>(chunk);
            continue;
        }
        if (n == 0) break;
        write_all(out, buffer.data(), n, out_offset, writing);
        position += static_cast<std::int64_t>(n);
        count -= static_cast<std::int64_t>(n);
    }
    return position - start;
}

// The same, with the holes of `in` as holes of `out`: their zeros are
// neither read nor written.
std::int64_t copy_keeping_holes(Handle in, std::int64_t position, std::int64_t count, Handle out,
                                std::int64_t& out_offset, Step reading, Step writing)
{
    const std::int64_t start = position;
    const std::int64_t end = position + count;
    while (position < end) {
        const auto extent = backend::data_extent(in, position);
        if (!extent) return position - start + copy_present_bytes(in, position, end - position, out, out_offset, reading, writing);
        // What is left is a hole, or lies past the end: the file's length
        // tells how much of it the file holds.
        if (extent->data >= end) {
            const std::int64_t hole = std::clamp<std::int64_t>(backend::length(in, reading) - position, 0, end - position);
            append_zeros(out, hole, out_offset, writing);
            position += hole;
            break;
        }
        append_zeros(out, extent->data - position, out_offset, writing);
        position = extent->data;
        const std::int64_t wanted = std::min(extent->hole, end) - position;
        const std::int64_t copied = copy_present_bytes(in, position, wanted, out, out_offset, reading, writing);
        position += copied;
        if (copied < wanted) break;  // the end of the file came first
    }
    return position - start;
}

// Small reads go through windows of the file's bytes, a block at a time:
// nothing writes the file while it is read here, so a window holds what each
// small read would find.
class Window {
public:
    static constexpr std::size_t capacity = 64 * 1024;

    // The bytes at `offset` to `offset` + `size` (fewer where the file ends
    // first), or nullopt where the window cannot say: too large, or the file
    // could not be read there. That is no failure: the caller then reads from
    // the system, which fails where it must.
    std::optional<std::span<const std::byte>> bytes_at(Handle handle, std::int64_t offset, std::size_t size)
    {
        if (size > capacity) return std::nullopt;
        if (auto bytes = held(offset, size)) return bytes;
        if (!load(handle, offset)) return std::nullopt;
        return held(offset, size);
    }

private:
    std::optional<std::span<const std::byte>> held(std::int64_t offset, std::size_t size) const
    {
        const std::int64_t end = start_ + static_cast<std::int64_t>(size_);
        if (!bytes_ || offset < start_ || offset > end) return std::nullopt;
        const auto available = static_cast<std::size_t>(end - offset);
        if (available < size && !reaches_end_) return std::nullopt;
        return std::span<const std::byte>(bytes_.get() + (offset - start_), std::min(size, available));
    }

    bool load(Handle handle, std::int64_t offset)
    {
        if (!bytes_) bytes_ = std::make_unique<std::byte[]>(capacity);
        start_ = offset;
        size_ = 0;
        reaches_end_ = false;
        while (size_ < capacity) {
            const auto n = backend::try_read_at(handle, bytes_.get() + size_, capacity - size_,
                                                offset + static_cast<std::int64_t>(size_));
            if (!n) {
                size_ = 0;
                return false;
            }
            if (*n == 0) break;
            size_ += *n;
        }
        reaches_end_ = size_ < capacity;
        return true;
    }

    std::unique_ptr<std::byte[]> bytes_;
    std::int64_t start_ = 0;
    std::size_t size_ = 0;
    bool reaches_end_ = false;  // the file ends where the window's bytes do
};


}  // namespace

struct File::State {
    Handle handle;
    Identity identity;
    std::int64_t offset = 0;  // where the next write goes
    // Small reads and small copies alternate over different parts of a file
    // (a directory entry, then the bytes it points to): each has a window of
    // its own, so that neither pushes out what the other still needs.
    Window small_reads;
    Window small_copies;
#ifdef _WIN32
    Handle named_lock = backend::no_handle();
#endif

    State(Handle handle, Identity identity) : handle(handle), identity(identity) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        if (handle != backend::no_handle()) backend::close_quietly(handle);
#ifdef _WIN32
        if (named_lock != backend::no_handle()) backend::release_named_lock(named_lock);
#endif
    }

    std::size_t read_from_system(std::span<std::byte> value, std::int64_t at, Step where) const
    {
        std::size_t found = 0;
        while (found < value.size()) {
            const std::size_t n = backend::read_at(handle, value.data() + found, value.size() - found,
                                                   at + static_cast<std::int64_t>(found), where);
            if (n == 0) break;
            found += n;
        }
        std::fill(value.begin() + static_cast<std::ptrdiff_t>(found), value.end(), std::byte{0});
        return found;
    }
};

File::File(Handle handle, Identity identity) : state_(std::make_unique<State>(handle, identity)) {}

File::File(File&& other) noexcept = default;
File& File::operator=(File&& other) noexcept = default;
File::~File() = default;

Identity File::identity() const
{
    return state_->identity;
}

Handle File::handle() const
{
    return state_->handle;
}

std::size_t File::read(std::span<std::byte> value, std::int64_t offset, std::int64_t last_offset, Step where)
{
    if (offset < 0 || offset > last_offset) throw Error{where, Operation::transfer, backend::offset_error()};
    State& s = *state_;
    const auto held = s.small_reads.bytes_at(s.handle, offset, value.size());
    if (!held) return s.read_from_system(value, offset, where);
    std::copy(held->begin(), held->end(), value.begin());
    std::fill(value.begin() + static_cast<std::ptrdiff_t>(held->size()), value.end(), std::byte{0});
    return held->size();
}

std::size_t File::read_alone(std::span<std::byte> value, std::int64_t offset, std::int64_t last_offset, Step where) const
{
    if (offset < 0 || offset > last_offset) throw Error{where, Operation::transfer, backend::offset_error()};
    return state_->read_from_system(value, offset, where);
}

std::size_t File::read_once(std::span<std::byte> value, std::int64_t offset, Step where) const
{
    return backend::read_at(state_->handle, value.data(), value.size(), offset, where);
}

void File::move_to(std::int64_t offset, Step where)
{
    backend::seek(state_->handle, offset, where);
    state_->offset = offset;
}

std::int64_t File::length(Step where) const
{
    return backend::length(state_->handle, where);
}

#ifndef _WIN32
Status File::status(Step where) const
{
    return backend::status(state_->handle, where);
}

std::vector<AccessEntry> File::access_list(Step where) const
{
    return backend::access_list(state_->handle, where);
}
#endif

void File::sync(Step where)
{
    backend::sync(state_->handle, where);
}

void File::take_permissions_of(const File& model, Step where)
{
    backend::copy_permissions(model.state_->handle, state_->handle, where);
}

std::int64_t File::append_stream(File& from, std::int64_t limit, Step reading, Step writing)
{
    State& out = *state_;
    std::vector<std::byte> buffer(copy_block);
    const std::vector<std::byte> zero_bytes(copy_block);
    std::int64_t total = 0;
    std::int64_t zeros = 0;  // read, not yet written: they end as a hole
    while (total < limit) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(limit - total, copy_block));
        const std::size_t n = backend::read_next(from.state_->handle, buffer.data(), wanted, reading);
        if (n == 0) break;
        total += static_cast<std::int64_t>(n);
        if (std::memcmp(buffer.data(), zero_bytes.data(), n) == 0) {
            zeros += static_cast<std::int64_t>(n);
            continue;
        }
        append_zeros(out.handle, std::exchange(zeros, 0), out.offset, writing);
        write_all(out.handle, buffer.data(), n, out.offset, writing);
    }
    append_zeros(out.handle, zeros, out.offset, writing);
    return total;
}

#ifndef _WIN32
bool File::lock(bool wait, Step where)
{
    return backend::lock(state_->handle, wait, where);
}
#else
void File::hold_until_destroyed(Handle named_lock)
{
    state_->named_lock = named_lock;
}
#endif

void File::close(Step where)
{
    if (state_->handle == backend::no_handle()) return;
    backend::close(std::exchange(state_->handle, backend::no_handle()), where);
}

void File::write(std::span<const std::byte> bytes, Step where)
{
    write_all(state_->handle, bytes.data(), bytes.size(), state_->offset, where);
}

std::int64_t File::copy_from(File& from, std::int32_t offset, std::int32_t count, std::int64_t last_offset, Step reading,
                             Step writing)
{
    State& in = *from.state_;
    State& out = *state_;
    if (count <= 0) return 0;
    const std::int64_t in_bound =
        offset < 0 ? 0 : std::max<std::int64_t>(0, std::min<std::int64_t>(count, last_offset + 1 - offset));
    // A small copy is written from a window, in one write; a large one is
    // copied by the system, or through the buffer.
    std::int64_t present = 0;
    if (in_bound == 0) {
        // the first byte already lies outside the bound
    } else if (const auto held = in.small_copies.bytes_at(in.handle, offset, static_cast<std::size_t>(in_bound))) {
        write_all(out.handle, held->data(), held->size(), out.offset, writing);
        present = static_cast<std::int64_t>(held->size());
    } else {
        present = copy_keeping_holes(in.handle, offset, in_bound, out.handle, out.offset, reading, writing);
    }
    append_zeros(out.handle, in_bound - present, out.offset, writing);
    if (in_bound < count) throw Error{reading, Operation::transfer, backend::offset_error()};
    return present;
}

ChangeInPlace::ChangeInPlace(File& file, std::int64_t length)
    : file_(file), handle_(file.state_->handle), length_(length)
{
    backend::remember_change(handle_, length_, nullptr, 0, 0);
}

ChangeInPlace::~ChangeInPlace()
{
    if (!kept_) undo();
    backend::forget_change(handle_);
}

void ChangeInPlace::save(std::int64_t offset, std::size_t size, Step where)
{
    auto saved = std::make_unique<std::byte[]>(size);
    file_.read({saved.get(), size}, offset, length_, where);
    backend::remember_change(handle_, length_, saved.get(), size, offset);
    saved_ = std::move(saved);
    saved_at_ = offset;
    saved_size_ = size;
}

void ChangeInPlace::keep()
{
    kept_ = true;
    backend::forget_change(handle_);
}

// Best done whatever fails: the run is failing already, and each part
// undone is a part less changed.
void ChangeInPlace::undo() noexcept
{
    try {
        if (saved_size_ > 0) {
            file_.move_to(saved_at_, Step{});
            file_.write({saved_.get(), saved_size_}, Step{});
        }
    } catch (const Error&) {
    }
    // Once more where the system refuses: each refusal may be passing.
    if (backend::extend(handle_, length_) || backend::extend(handle_, length_)) file_.state_->offset = length_;
    try {
        file_.sync(Step{});
    } catch (const Error&) {
    }
}

void write_to(Handle handle, std::span<const std::byte> bytes, Step where)
{
    std::int64_t written = 0;
    write_all(handle, bytes.data(), bytes.size(), written, where);
}

namespace {

std::string read_to_end_of(Handle input, Step where, std::size_t at_most)
{
    std::string bytes;
    std::array<std::byte, 64 * 1024> buffer;
    while (bytes.size() <= at_most) {
        const std::size_t n = backend::read_next(input, buffer.data(), buffer.size(), where);
        if (n == 0) break;
        bytes.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    return bytes;
}

}  // namespace

std::string File::read_to_end(Step where, std::size_t at_most)
{
    return read_to_end_of(state_->handle, where, at_most);
}

std::string read_standard_input(Step where, std::size_t at_most)
{
    return read_to_end_of(backend::standard_input(), where, at_most);
}

std::string backend::temporary_name()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".tmp-";
    for (int i = 0; i < 12; ++i) name += digits[random() % 36];
    return name;
}

}  // namespace fileio
