#pragma once
// File access by byte offset. A read past the end of a file is no failure but
// yields zero bytes; nothing is buffered, so every byte written is in the file
// whatever ends the run. Every refusal of the operating system is raised here,
// once, as a report::Failure carrying its error number and the statement given.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "report/failure.hpp"

namespace fileio {

using report::Statement;

// The operating system's handle of an open file or directory.
#ifdef _WIN32
using Handle = void*;
#else
using Handle = int;
#endif

// The highest offset a read may name; any other fails before the file is
// touched, with "Bad record number".
inline constexpr std::int32_t max_offset = 2'147'483'646;

// The directory that relative names are found and created in.
class Directory {
public:
    // The process's current directory.
    static Directory current();
    // A directory the caller keeps open for as long as this is used.
    explicit Directory(Handle handle) : handle_(handle) {}
    Handle handle() const { return handle_; }

private:
    Handle handle_;
};

// What makes two names the same file: compared, not the names.
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    bool operator==(const Identity&) const = default;
};

class File {
public:
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // A file still open here is closed without a word: the run is ending.
    ~File();

    // The true length, 64 bits wide.
    std::int64_t length(Statement where) const;

    // Reads value.size() bytes at `offset` (0 to max_offset); bytes at or past
    // the end of the file read as zeros, and the current offset then stands
    // at the end of the file.
    void read(std::span<std::byte> value, std::int32_t offset, Statement where);
    // The same, from right after the previous read.
    void read_next(std::span<std::byte> value, Statement where);

    // Frees the file even when the system refuses the close.
    void close(Statement where);

private:
    File(Handle handle, Identity identity) : handle_(handle), identity_(identity) {}

    // Small reads go through windows of the file's bytes, a block at a
    // time: nothing writes the file while it is read here, so a window holds
    // what each small read would find.
    class Window {
    public:
        static constexpr std::size_t capacity = 64 * 1024;
        // The bytes at `offset` to `offset` + `size` (fewer where the file
        // ends first), or nullopt where the window cannot say: too large, or
        // the file could not be read there. That is no failure: the caller
        // then reads from the system, which fails where it must.
        std::optional<std::span<const std::byte>> bytes_at(Handle handle, std::int64_t offset, std::size_t size);

    private:
        std::optional<std::span<const std::byte>> held(std::int64_t offset, std::size_t size) const;
        bool load(Handle handle, std::int64_t offset);

        std::unique_ptr<std::byte[]> bytes_;
        std::int64_t start_ = 0;
        std::size_t size_ = 0;
        bool reaches_end_ = false;  // the file ends where the window's bytes do
    };
    void read_from_system(std::span<std::byte> value, Statement where);

    friend std::optional<File> open_for_reading(const Directory&, std::string_view, Statement);
    friend File open_for_writing(const Directory&, std::string_view, const File&, Statement);
    friend void copy(File&, std::int32_t, std::int32_t, File&, Statement, Statement);

    Handle handle_;
    Identity identity_;
    std::int64_t offset_ = 0;
    Window header_and_directory_;
    Window small_members_;
};

// Opens an existing file; nullopt when no file of that name exists.
std::optional<File> open_for_reading(const Directory& here, std::string_view name, Statement where);

// Creates the file, or empties the regular file of that name, for writing from
// offset 0. `keep` (the file being read) is never opened for writing, under
// any name.
File open_for_writing(const Directory& here, std::string_view name, const File& keep, Statement where);

// Appends `count` bytes of `from`, read at `offset`, `offset` + 1, ..., to
// `to`; bytes at or past the end of `from` arrive as zeros. Where the offsets
// pass max_offset, the bytes before have been written and the next one fails
// as its read would. A count of 0 or less copies nothing.
void copy(File& from, std::int32_t offset, std::int32_t count, File& to, Statement reading,
          Statement writing);

}  // namespace fileio
