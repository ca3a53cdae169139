// File access rules that hold on every platform, over the backend's calls.

#include <algorithm>
#include <array>
#include <utility>

#include "fileio/backend.hpp"
#include "fileio/fileio.hpp"

namespace fileio {
namespace {

using report::ErrorNumber;
using report::Failure;

void write_all(Handle handle, const std::byte* data, std::size_t size, std::int64_t& offset, Statement where)
{
    while (size > 0) {
        const std::size_t n = backend::write(handle, data, size, where);
        // Nothing written and no error: the disk is full.
        if (n == 0) throw Failure{ErrorNumber::disk_full, where};
        data += n;
        size -= n;
        offset += static_cast<std::int64_t>(n);
    }
}

// A hole holds the zeros without taking disk blocks. Where the file system or
// the process's file-size limit refuses it, the zeros are written, so that the
// file ends where a byte-by-byte copy would have stopped.
void append_zeros(Handle handle, std::int64_t count, std::int64_t& offset, Statement where)
{
    if (count <= 0) return;
    if (backend::extend(handle, offset + count)) {
        offset += count;
        return;
    }
    static constexpr std::array<std::byte, 64 * 1024> zeros{};
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, zeros.size()));
        write_all(handle, zeros.data(), n, offset, where);
        count -= static_cast<std::int64_t>(n);
    }
}

// Copies up to `count` bytes from `in` at `position` to the end of `out` and
// returns how many the input held before its end.
std::int64_t copy_present_bytes(Handle in, std::int64_t position, std::int64_t count, Handle out,
                                std::int64_t& out_offset, Statement reading, Statement writing)
{
    const std::int64_t start = position;
    // The system copies where it can. Once it refuses, or fails, or finds the
    // end, plain reads and writes take over: they tell a failing read from a
    // failing write, and an end from a refusal.
    while (count > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 30));
        const std::optional<std::size_t> n = backend::system_copy(in, position, out, chunk);
        if (!n || *n == 0) break;
        position += static_cast<std::int64_t>(*n);
        count -= static_cast<std::int64_t>(*n);
        out_offset += static_cast<std::int64_t>(*n);
    }
    static std::array<std::byte, 128 * 1024> buffer;
    // After a block fails to read, its bytes are read one by one, so that the
    // bytes before the failing one are written, as a byte-by-byte copy would.
    std::int64_t one_by_one_until = position;
    while (count > 0) {
        const std::int64_t block = position < one_by_one_until ? 1 : std::int64_t{buffer.size()};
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

}  // namespace

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, backend::no_handle())),
      identity_(other.identity_),
      offset_(other.offset_),
      header_and_directory_(std::move(other.header_and_directory_)),
      small_members_(std::move(other.small_members_))
{
}

File& File::operator=(File&& other) noexcept
{
    std::swap(handle_, other.handle_);
    std::swap(identity_, other.identity_);
    std::swap(offset_, other.offset_);
    std::swap(header_and_directory_, other.header_and_directory_);
    std::swap(small_members_, other.small_members_);
    return *this;
}

File::~File()
{
    if (handle_ != backend::no_handle()) backend::close_quietly(handle_);
}

void File::read(std::span<std::byte> value, std::int32_t offset, Statement where)
{
    if (offset < 0 || offset > max_offset) throw Failure{ErrorNumber::bad_record_number, where};
    offset_ = offset;
    read_next(value, where);
}

void File::read_next(std::span<std::byte> value, Statement where)
{
    const auto held = header_and_directory_.bytes_at(handle_, offset_, value.size());
    if (!held) {
        read_from_system(value, where);
        return;
    }
    std::copy(held->begin(), held->end(), value.begin());
    std::fill(value.begin() + static_cast<std::ptrdiff_t>(held->size()), value.end(), std::byte{0});
    offset_ += static_cast<std::int64_t>(held->size());
}

void File::read_from_system(std::span<std::byte> value, Statement where)
{
    std::size_t found = 0;
    while (found < value.size()) {
        const std::size_t n = backend::read_at(handle_, value.data() + found, value.size() - found,
                                               offset_ + static_cast<std::int64_t>(found), where);
        if (n == 0) break;
        found += n;
    }
    std::fill(value.begin() + static_cast<std::ptrdiff_t>(found), value.end(), std::byte{0});
    offset_ += static_cast<std::int64_t>(found);
}

std::optional<std::span<const std::byte>> File::Window::bytes_at(Handle handle, std::int64_t offset,
                                                                 std::size_t size)
{
    if (size > capacity) return std::nullopt;
    if (auto bytes = held(offset, size)) return bytes;
    if (!load(handle, offset)) return std::nullopt;
    return held(offset, size);
}

std::optional<std::span<const std::byte>> File::Window::held(std::int64_t offset, std::size_t size) const
{
    const std::int64_t end = start_ + static_cast<std::int64_t>(size_);
    if (!bytes_ || offset < start_ || offset > end) return std::nullopt;
    const auto available = static_cast<std::size_t>(end - offset);
    if (available < size && !reaches_end_) return std::nullopt;
    return std::span<const std::byte>(bytes_.get() + (offset - start_), std::min(size, available));
}

bool File::Window::load(Handle handle, std::int64_t offset)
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

void copy(File& from, std::int32_t offset, std::int32_t count, File& to, Statement reading, Statement writing)
{
    if (count <= 0) return;
    const std::int64_t in_bound =
        offset < 0 ? 0 : std::min<std::int64_t>(count, std::int64_t{max_offset} + 1 - offset);
    // A small member is written from a window, in one write; a large one is
    // copied by the system, or through the buffer.
    std::int64_t present = 0;
    if (in_bound == 0) {
        // the first byte already lies outside the bound
    } else if (const auto held = from.small_members_.bytes_at(from.handle_, offset, static_cast<std::size_t>(in_bound))) {
        write_all(to.handle_, held->data(), held->size(), to.offset_, writing);
        present = static_cast<std::int64_t>(held->size());
    } else {
        present = copy_present_bytes(from.handle_, offset, in_bound, to.handle_, to.offset_, reading, writing);
    }
    append_zeros(to.handle_, in_bound - present, to.offset_, writing);
    if (in_bound < count) throw Failure{ErrorNumber::bad_record_number, reading};
}

}  // namespace fileio
