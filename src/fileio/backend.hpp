#pragma once
// What a platform gives file access. The rules that hold everywhere (the
// offset bound, zero fill, windows, narrowing a failed read to its byte, the
// hole for zeros) are built on these in file.cpp. Each platform's file_*.cpp
// defines them, but temporary_name, which file.cpp defines for both.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fileio/fileio.hpp"

namespace fileio::backend {

// Reads up to `size` bytes at `offset`; how many, 0 at the end of the file.
// A refusal of the system is raised as an Error of `where`.
std::size_t read_at(Handle handle, std::byte* buffer, std::size_t size, std::int64_t offset, Step where);

// The same, with nullopt for a refusal: nothing is raised.
std::optional<std::size_t> try_read_at(Handle handle, std::byte* buffer, std::size_t size, std::int64_t offset);

// Reads up to `size` bytes at the file's current position; how many, 0 at
// its end.
std::size_t read_next(Handle handle, std::byte* buffer, std::size_t size, Step where);

Handle standard_input();

// Writes some of the bytes at the file's current position; how many, 0 when
// the system wrote none and said nothing.
std::size_t write(Handle handle, const std::byte* data, std::size_t size, Step where);

// The system's own copy from `in` at `offset` to the current position of
// `out`: how many bytes, 0 at the end of `in`, nullopt where it does not
// copy (unsupported, or failing: reads and writes then tell which side).
std::optional<std::size_t> system_copy(Handle in, std::int64_t offset, Handle out, std::size_t size);

// Makes the file `length` bytes long, the new bytes zeros that take no disk,
// and moves its position to the end; false where the system refuses.
bool extend(Handle handle, std::int64_t length);

// Moves the file's position to `offset`.
void seek(Handle handle, std::int64_t offset, Step where);

// The data at or after `offset`: where it starts, and where the hole after
// it starts (both past the end when no data follows). nullopt where the
// system cannot tell holes from data.
struct DataExtent {
    std::int64_t data;
    std::int64_t hole;
};
std::optional<DataExtent> data_extent(Handle handle, std::int64_t offset);

std::int64_t length(Handle handle, Step where);
#ifndef _WIN32
Status status(Handle handle, Step where);
std::vector<AccessEntry> access_list(Handle handle, Step where);
#endif

// Puts the file's bytes on the disk.
void sync(Handle handle, Step where);

// Gives `to` the permissions of `from`.
void copy_permissions(Handle from, Handle to, Step where);

#ifndef _WIN32
// The writers' exclusive lock on the file; false where `wait` is false and
// another holds it.
bool lock(Handle handle, bool wait, Step where);
#else
// Lets go of a writers' lock taken by its name, and frees it.
void release_named_lock(Handle lock);
#endif

// A change in place that an interrupt undoes (see ChangeInPlace) until it
// is forgotten: `saved` (of `size` bytes, at `saved_at`) written back, then
// the file cut to `length`. The saved bytes stay where they are until then.
void remember_change(Handle handle, std::int64_t length, const std::byte* saved, std::size_t size,
                     std::int64_t saved_at);
void forget_change(Handle handle);

// Frees the handle even when the system refuses the close, then raises the
// refusal.
void close(Handle handle, Step where);

// A name for a new file that no other run will pick. It begins with a dot,
// which no name that the programs write may begin with.
std::string temporary_name();

// The handle of no file.
Handle no_handle();

// The system's errors for what this layer refuses itself: a write that wrote
// nothing (a full disk), and an offset past the caller's bound.
unsigned long disk_full_error();
unsigned long offset_error();

// Closes the file, whatever the system says: the run is ending.
void close_quietly(Handle handle);

}  // namespace fileio::backend
