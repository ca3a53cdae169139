#pragma once
// File access by byte offset. A read past the end of a file is no failure but
// yields zero bytes; nothing is buffered, so every byte written is in the file
// whatever ends the program. Every refusal of the operating system is raised
// here, once, as an Error that carries the system's own error and the
// caller's step.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "steps/steps.hpp"

namespace fileio {

// Which step of the caller failed; this layer hands it back untouched.
using Step = steps::Tag;

enum class Operation { open, transfer, close };

// A refusal: the step that failed, what it was doing, and the system's error
// (errno, or Windows' last error).
struct Error {
    Step step;
    Operation operation;
    unsigned long system_error;

    // The system's own text for the error, such as "No space left on device".
    std::string what() const;
};

// The operating system's handle of an open file or directory.
#ifdef _WIN32
using Handle = void*;
#else
using Handle = int;
#endif

// The directory that relative names are found and created in. On Windows it
// is a path that names are joined to; elsewhere a descriptor.
class Directory {
public:
    // The process's current directory.
    static Directory current();
    // The directory at `path`, made with its parents when it is missing.
    static Directory create(std::string_view path, Step where);
    // The existing directory at `path` ("" for the current one).
    static Directory open(std::string_view path, Step where);
#ifndef _WIN32
    // A directory the caller keeps open for as long as this is used.
    explicit Directory(Handle handle) : handle_(handle) {}
#endif
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory();

    Handle handle() const { return handle_; }
    // The directory's path as given ("" for the current directory).
    const std::string& path() const { return path_; }

    // Puts the directory's entries (a name just renamed into it) on the disk.
    void sync(Step where) const;

private:
    Directory(Handle handle, std::string path, bool owned) : handle_(handle), path_(std::move(path)), owned_(owned) {}

    Handle handle_;
    std::string path_;
    bool owned_ = false;
};

// Whether a file open here cannot be replaced, as on Windows: it is then
// closed just before its replacement is put in its place.
#ifdef _WIN32
inline constexpr bool open_files_refuse_replacement = true;
#else
inline constexpr bool open_files_refuse_replacement = false;
#endif

// What makes two names the same file: compared, not the names.
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    bool operator==(const Identity&) const = default;
};

#ifndef _WIN32
// What the system says of a file now, for a program that shows it as files of
// its own: who owns it, who may read it, and when it was used and changed.
struct Status {
    std::int64_t length;
    std::uint32_t mode;  // the permission bits
    std::uint32_t owner;
    std::uint32_t group;
    std::timespec accessed;
    std::timespec modified;
    std::timespec changed;
    bool directory = false;
    bool link = false;  // a symbolic link, looked at without following it
};

// An entry of a file's access control list, where it has one beyond its
// mode bits: whose it is and whether it lets them read.
struct AccessEntry {
    enum class Kind { owner, user, owning_group, group, mask, others };
    Kind kind;
    std::uint32_t id;  // the user's or the group's, for `user` and `group`
    bool read;
};
#endif

class File {
public:
    // Takes over an open handle; `identity` is the file's.
    File(Handle handle, Identity identity);
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // A file still open here is closed without a word: the program is ending,
    // or has already failed.
    ~File();

    Identity identity() const;
    // The system's handle, for a caller that hands it to another library
    // (which reads through it and never closes it).
    Handle handle() const;

    // The true length, 64 bits wide.
    std::int64_t length(Step where) const;
#ifndef _WIN32
    Status status(Step where) const;
    // Its access control list; empty where its mode bits say all, or where
    // its file system keeps none.
    std::vector<AccessEntry> access_list(Step where) const;
#endif

    // Reads value.size() bytes at `offset` and returns how many the file held
    // there; bytes at or past the end of the file read as zeros. An offset
    // outside 0 to `last_offset`, the caller's format's bound, fails before
    // the file is touched, as the system's "value too large" (a seek before
    // the start on Windows).
    std::size_t read(std::span<std::byte> value, std::int64_t offset, std::int64_t last_offset, Step where);
    // The same, on any thread while others read this file too: it keeps
    // nothing of the read.
    std::size_t read_alone(std::span<std::byte> value, std::int64_t offset, std::int64_t last_offset, Step where) const;
    // One read of the system, of up to value.size() bytes at `offset`: how
    // many it gave, 0 at the end. For a regular file, fewer than asked
    // means the end came first.
    std::size_t read_once(std::span<std::byte> value, std::int64_t offset, Step where) const;

    // Every byte from where reading stands to the end, read one after
    // another: a pipe's too, whose length says nothing. Reading stops once
    // more than `at_most` bytes are in, so that an endless file (/dev/zero)
    // cannot fill the memory: more than at_most returned means more there.
    std::string read_to_end(Step where, std::size_t at_most);

    // Appends the bytes at the end of what was written so far.
    void write(std::span<const std::byte> bytes, Step where);

    // Appends `count` bytes of `from`, read at `offset`, `offset` + 1, ...;
    // bytes at or past the end of `from` arrive as zeros, as a hole where the
    // system allows one. Where the offsets pass `last_offset`, the bytes
    // before have been written and the next one fails as its read would. A
    // count of 0 or less copies nothing. Returns how many of the bytes `from`
    // held, its holes included: fewer where it ended first. A copy of more
    // than 64 KiB keeps nothing of `from`, so that several threads may copy
    // from one file at once.
    std::int64_t copy_from(File& from, std::int32_t offset, std::int32_t count, std::int64_t last_offset, Step reading,
                   Step writing);

    // Moves where the next write lands to `offset`.
    void move_to(std::int64_t offset, Step where);

    // Puts the file's bytes on the disk before returning.
    void sync(Step where);

    // Gives this file the permissions of `model`, its owner and group where
    // the process may, so that a file replaced by a new one keeps who may
    // read and write it; a set-ID bit only with the owner or group it names.
    void take_permissions_of(const File& model, Step where);

#ifndef _WIN32
    // Takes the writers' lock on this file (see open_for_writing), held until
    // the file is closed: false where `wait` is false and another holds it.
    bool lock(bool wait, Step where);
#else
    // Keeps `named_lock`, a writers' lock held by this process, until this
    // File is destroyed, past a close before the file's replacement.
    void hold_until_destroyed(Handle named_lock);
#endif

    // Appends what `from` gives read from start to end, as a pipe is read, up
    // to `limit` bytes; returns how many. Blocks of zeros become a hole.
    std::int64_t append_stream(File& from, std::int64_t limit, Step reading, Step writing);

    // Frees the file even when the system refuses the close; a file closed
    // already stays so.
    void close(Step where);

private:
    friend class ChangeInPlace;
    struct State;
    std::unique_ptr<State> state_;
};

// A change of a file where it lies, undone unless kept: the bytes saved
// written back where they were and the file cut back to its old length, when
// this goes unkept or (see remove_new_files_when_interrupted) an interrupt
// ends the program. Nothing undoes it after a kill: the caller writes so that
// each step leaves a sound file.
class ChangeInPlace {
public:
    // `file` stays the caller's and outlives this; `length` is its length now.
    ChangeInPlace(File& file, std::int64_t length);
    ChangeInPlace(const ChangeInPlace&) = delete;
    ChangeInPlace& operator=(const ChangeInPlace&) = delete;
    ~ChangeInPlace();

    // The bytes at `offset` that the change is about to write over, read
    // now (they lie before the old end): only one run of them is kept.
    void save(std::int64_t offset, std::size_t size, Step where);
    // The change is whole: nothing is undone.
    void keep();

private:
    void undo() noexcept;

    File& file_;
    Handle handle_;
    std::int64_t length_;
    std::int64_t saved_at_ = 0;
    std::unique_ptr<std::byte[]> saved_;
    std::size_t saved_size_ = 0;
    bool kept_ = false;
};

// Opens the existing file at `path`, taken as it is (relative to `here`
// unless absolute), for reading. A directory is refused; a missing file is
// raised like any other refusal.
File open_existing(const Directory& here, std::string_view path, Step where);

// Opens the file at `path` for reading, in one call of the system, for a
// file looked at before (look_at): its identity is not learned again, and
// what it holds is the caller's to check by reading.
File open_looked_at(const Directory& here, std::string_view path, Step where);

// Opens the existing regular file at `path` for reading and for writing
// where it lies. A symbolic link at `path` is refused, never followed.
File open_for_update(const Directory& here, std::string_view path, Step where);

// Opens the existing file at `path` as open_existing does (open_for_update
// with `for_update`) and holds the exclusive lock that every writer of the
// file asks for until the File is destroyed; nullopt at once where `wait` is
// false and another run holds it, else waits for it. Readers are not held up,
// and a program that never asks for the lock is not held back. On POSIX the
// lock is the open file's; on Windows, where no file open anywhere can be
// replaced, it is a mutex named after the path, taken before the file is
// opened: a waiting run holds nothing open, and the lock outlives the close
// that comes before the rename.
std::optional<File> open_for_writing(const Directory& here, std::string_view path, bool for_update, bool wait,
                                     Step opening, Step locking);

// Opens the existing file at `path` as open_existing does, to be read from
// start to end as a pipe is: an open of a FIFO waits for its writer.
File open_stream(const Directory& here, std::string_view path, Step where);

// What stands at `path`, a link followed: without opening it, so that any
// number of files can be looked at before they are read.
struct Found {
    enum class Kind { regular, directory, fifo, block_device, character_device, socket };
    Identity identity;
    std::int64_t length;
    bool directory;
    bool regular = true;  // false: a FIFO, a device or a socket, whose length says nothing
    Kind kind = Kind::regular;  // Windows tells only directories from the rest
};
Found look_at(const Directory& here, std::string_view path, Step where);

#ifndef _WIN32
// What stands at `path` as status() tells it of an open file, a link
// followed unless `follow_link` is false.
Status status_at(const Directory& here, std::string_view path, bool follow_link, Step where);

// Whether the directory at `path` holds anything besides "." and "..".
bool holds_entries(const Directory& here, std::string_view path, Step where);
#endif

// What stands at `name` in `here`, without following a link; nullopt when
// nothing does.
std::optional<Identity> identity_at(const Directory& here, std::string_view name, Step where);

// Writes all of `bytes` to an open handle that the caller keeps, such as
// standard output, as File::write does: a refusal, or a write that writes
// nothing (a full disk), is raised as an Error of `where`.
void write_to(Handle handle, std::span<const std::byte> bytes, Step where);

// Every byte the process's standard input holds, read to its end, or to
// just past `at_most` bytes, as File::read_to_end reads.
std::string read_standard_input(Step where, std::size_t at_most = SIZE_MAX);

// A file made under a temporary name in a directory and put in place under
// its own name only once it is whole. Until then nothing stands at that name
// but what stood there before; one never committed is removed.
class NewFile {
public:
    static NewFile create(const Directory& here, Step where);
    // A new file without a name, which nothing but a commit can leave
    // behind; nullopt where the system makes no such file here or refuses
    // one now (create then makes the file another way, or says why not).
    static std::optional<NewFile> create_unnamed(const Directory& here);
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    File& file();
    // Empty while the file has no name at all, as where the system makes
    // files without one: then nothing is left behind, whatever ends the
    // program.
    const std::string& temporary_name() const;

    // Closes the file and puts it in place under `name`: a file or a link
    // there is replaced; a directory, FIFO, socket or device refuses.
    void commit(std::string_view name, Step where);
    // The same where nothing stands at `name`, which the system checks as it
    // puts the file there; false where something does, the file then still
    // uncommitted: committed over it, or gone with this.
    bool commit_unless_taken(std::string_view name, Step where);

private:
    // Each platform's own: how it makes, names and removes the file.
    struct State;
    explicit NewFile(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

// The directory a run writes its files into. Where `path` exists, that one;
// where it is missing, on POSIX a new hidden directory beside it (its parents
// made), which put_in_place() renames to `path` once the run is done, never
// over a directory made there meanwhile: a run cut short leaves the hidden
// directory, never a half-filled one under `path`. On Windows the directory
// at `path` is made at once, as Directory::create does.
class OutputDirectory {
public:
    static OutputDirectory create(std::string_view path, Step where);

    const Directory& directory() const { return directory_; }
    // Where the files are being written until put_in place ("" once there,
    // or when they are written at `path` itself).
    const std::string& hidden_path() const { return hidden_; }
    // Raises the refusal where `path` was taken meanwhile; the hidden
    // directory then stays, with all that was written.
    void put_in_place(Step where);

    // In the hidden directory, which nobody else writes into, a file is
    // made under its own name at once, not under a temporary one first (a
    // run cut short leaves a part of it there, never under `path`); nullopt
    // where the directory is not a hidden new one, or the name is taken.
    std::optional<File> create_plainly(std::string_view name, Step where) const;
    // Takes away a file create_plainly made, that is not whole.
    void remove_plainly_made(std::string_view name) const;

private:
    OutputDirectory(Directory directory, std::string path, std::string hidden)
        : directory_(std::move(directory)), path_(std::move(path)), hidden_(std::move(hidden))
    {
    }

    Directory directory_;
    std::string path_;
    std::string hidden_;
};

// From now on, an interrupt or termination (SIGINT, SIGTERM, SIGHUP; on
// Windows Ctrl+C, Ctrl+Break and closing the console) first removes every
// NewFile not yet committed and (but on Windows, where the handler runs
// beside the program) undoes every ChangeInPlace not yet kept, then ends
// the program as the signal would. A signal that the program was started
// ignoring stays ignored.
void remove_new_files_when_interrupted();

}  // namespace fileio
