// File access on Windows: the backend's calls, directories, and the plain
// opens. Names are UTF-8 and reach the file system as UTF-16. A name resolves
// against its Directory's path, the process's current directory when that is
// empty.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <utility>

#include "fileio/backend.hpp"
#include "fileio/backend_windows.hpp"

namespace fileio {

using windows::fail;
using windows::identity_of;
using windows::is_disk_file;
using windows::path_in;

namespace backend {

namespace {

std::optional<std::size_t> read_or_refuse(Handle handle, std::byte* buffer, std::size_t size, std::int64_t offset,
                                          DWORD& error)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD found = 0;
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (ReadFile(handle, buffer, asked, &found, &at)) return found;
    error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    return std::nullopt;
}

}  // namespace

std::size_t read_at(Handle handle, std::byte* buffer, std::size_t size, std::int64_t offset, Step where)
{
    DWORD error = 0;
    if (const auto found = read_or_refuse(handle, buffer, size, offset, error)) return *found;
    fail(error, Operation::transfer, where);
}

std::optional<std::size_t> try_read_at(Handle handle, std::byte* buffer, std::size_t size, std::int64_t offset)
{
    DWORD error = 0;
    return read_or_refuse(handle, buffer, size, offset, error);
}

Handle standard_input() { return GetStdHandle(STD_INPUT_HANDLE); }

std::size_t write(Handle handle, const std::byte* data, std::size_t size, Step where)
{
    DWORD written = 0;
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!WriteFile(handle, data, asked, &written, nullptr)) fail(GetLastError(), Operation::transfer, where);
    return written;
}

// Windows has no copy between two open files.
std::optional<std::size_t> system_copy(Handle, std::int64_t, Handle, std::size_t)
{
    return std::nullopt;
}

bool extend(Handle handle, std::int64_t length)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    LARGE_INTEGER position;
    position.QuadPart = length;
    return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0 &&
           SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) != 0;
}

// Holes are not asked for here: every byte counts as data.
void seek(Handle handle, std::int64_t offset, Step where)
{
    LARGE_INTEGER position;
    position.QuadPart = offset;
    if (SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) == 0) fail(GetLastError(), Operation::transfer, where);
}

std::optional<DataExtent> data_extent(Handle, std::int64_t)
{
    return std::nullopt;
}

Handle no_handle()
{
    return INVALID_HANDLE_VALUE;
}

void close_quietly(Handle handle)
{
    CloseHandle(handle);
}

std::int64_t length(Handle handle, Step where)
{
    // A device (NUL, CON) holds nothing to unpack.
    if (!is_disk_file(handle)) return 0;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) fail(GetLastError(), Operation::transfer, where);
    return size.QuadPart;
}

// A new file takes the permissions its directory hands on, as the file it
// replaces had; the read-only attribute, the one a file holds itself, makes
// the system refuse the replacement anyway.
void copy_permissions(Handle, Handle, Step) {}

void release_named_lock(Handle lock)
{
    ReleaseMutex(lock);
    CloseHandle(lock);
}

std::size_t read_next(Handle handle, std::byte* buffer, std::size_t size, Step where)
{
    DWORD n = 0;
    if (!ReadFile(handle, buffer, static_cast<DWORD>(size), &n, nullptr)) {
        // A pipe whose writer has gone has ended.
        if (const DWORD error = GetLastError(); error != ERROR_BROKEN_PIPE) fail(error, Operation::transfer, where);
    }
    return n;
}

void sync(Handle handle, Step where)
{
    if (!FlushFileBuffers(handle)) fail(GetLastError(), Operation::transfer, where);
}

void close(Handle handle, Step where)
{
    if (!CloseHandle(handle)) fail(GetLastError(), Operation::close, where);
}

unsigned long disk_full_error()
{
    return ERROR_DISK_FULL;
}

unsigned long offset_error()
{
    return ERROR_NEGATIVE_SEEK;
}

}  // namespace backend

std::string Error::what() const
{
    char* text = nullptr;
    const DWORD size = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(system_error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    if (size == 0 || text == nullptr) return "error " + std::to_string(system_error);
    std::string message(text, size);
    LocalFree(text);
    // The system's texts end in a full stop and a line end.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) message.pop_back();
    return message;
}

Directory Directory::current()
{
    return Directory(nullptr, "", false);
}

Directory Directory::create(std::string_view path, Step where)
{
    const std::string whole(path.empty() ? "." : path);
    // Each missing directory on the way is made, as mkdir -p does.
    for (std::size_t end = whole.find_first_of("\\/", 1);; end = whole.find_first_of("\\/", end + 1)) {
        const std::string part = whole.substr(0, end);
        if (!CreateDirectoryW(text::to_utf16(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
            !(part.size() == 2 && part[1] == ':')) {
            fail(GetLastError(), Operation::open, where);
        }
        if (end == std::string::npos) break;
    }
    const DWORD attributes = GetFileAttributesW(text::to_utf16(whole).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) fail(GetLastError(), Operation::open, where);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) fail(ERROR_DIRECTORY, Operation::open, where);
    return Directory(nullptr, whole, false);
}

OutputDirectory OutputDirectory::create(std::string_view path, Step where)
{
    if (path.empty()) return OutputDirectory(Directory::current(), "", "");
    return OutputDirectory(Directory::create(path, where), std::string(path), "");
}

void OutputDirectory::put_in_place(Step)
{
}

std::optional<File> OutputDirectory::create_plainly(std::string_view, Step) const
{
    return std::nullopt;
}

void OutputDirectory::remove_plainly_made(std::string_view) const
{
}

Directory Directory::open(std::string_view path, Step where)
{
    if (path.empty()) return current();
    const DWORD attributes = GetFileAttributesW(text::to_utf16(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) fail(GetLastError(), Operation::open, where);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) fail(ERROR_DIRECTORY, Operation::open, where);
    return Directory(nullptr, std::string(path), false);
}

void Directory::sync(Step where) const
{
    const std::wstring path = path_.empty() ? std::wstring(L".") : text::to_utf16(path_);
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail(GetLastError(), Operation::open, where);
    const bool flushed = FlushFileBuffers(handle) != 0;
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!flushed) fail(error, Operation::transfer, where);
}

Directory::Directory(Directory&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), owned_(std::exchange(other.owned_, false))
{
}

Directory& Directory::operator=(Directory&& other) noexcept
{
    std::swap(handle_, other.handle_);
    std::swap(path_, other.path_);
    std::swap(owned_, other.owned_);
    return *this;
}

Directory::~Directory() = default;

File open_existing(const Directory& here, std::string_view path, Step where)
{
    // As for open_for_reading: nobody writes it while it is read here.
    const HANDLE handle = CreateFileW(path_in(here, path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail(GetLastError(), Operation::open, where);
    return File(handle, identity_of(handle));
}

File open_looked_at(const Directory& here, std::string_view path, Step where)
{
    const HANDLE handle = CreateFileW(path_in(here, path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail(GetLastError(), Operation::open, where);
    return File(handle, {});
}

File open_for_update(const Directory& here, std::string_view path, Step where)
{
    // The link itself is opened, to be refused.
    const HANDLE handle = CreateFileW(path_in(here, path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail(GetLastError(), Operation::open, where);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool known = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) != 0;
    const DWORD error = known ? ERROR_CANT_ACCESS_FILE : GetLastError();
    if (!known || (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(handle);
        fail(error, Operation::open, where);
    }
    return File(handle, identity_of(handle));
}

namespace {

// The name of the writers' lock of the file at `path`: its full path as the
// file system compares names (in capitals), hashed, since a name may hold no
// backslash past its namespace. The session's namespace, not the global one:
// a global mutex made by one user is closed to the others, whose runs would
// then fail where they could have gone on.
std::wstring writers_lock_name(const std::wstring& path, Step where)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) fail(GetLastError(), Operation::open, where);
        const bool fitted = n < full.size();
        full.resize(fitted ? n : n + 1);
        if (fitted) break;
    }
    CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    std::uint64_t hash = 0xcbf29ce484222325;  // FNV-1a
    for (const wchar_t unit : full) hash = (hash ^ static_cast<std::uint16_t>(unit)) * 0x100000001b3;
    wchar_t hex[17];
    swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return std::wstring(L"Local\\folder-writers-") + hex;
}

// Holds a writers' lock taken by its name until it is handed on.
class HeldLock {
public:
    explicit HeldLock(HANDLE mutex) : mutex_(mutex) {}
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock()
    {
        if (mutex_ != nullptr) backend::release_named_lock(mutex_);
    }
    HANDLE release() { return std::exchange(mutex_, nullptr); }

private:
    HANDLE mutex_;
};

// The writers' lock of the file at `path`, taken by its name; nullopt where
// `wait` is false and another holds it. A holder that ended without letting
// go leaves the file old or new, never a mix, so the lock is taken anyway.
std::optional<HANDLE> take_writers_lock(const std::wstring& path, bool wait, Step where)
{
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, writers_lock_name(path, where).c_str());
    if (mutex == nullptr) fail(GetLastError(), Operation::open, where);
    const DWORD waited = WaitForSingleObject(mutex, wait ? INFINITE : 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return mutex;
    const DWORD error = GetLastError();
    CloseHandle(mutex);
    if (waited == WAIT_TIMEOUT) return std::nullopt;
    fail(error, Operation::open, where);
}

}  // namespace

std::optional<File> open_for_writing(const Directory& here, std::string_view path, bool for_update, bool wait,
                                     Step opening, Step locking)
{
    const std::optional<HANDLE> taken = take_writers_lock(path_in(here, path), wait, locking);
    if (!taken) return std::nullopt;
    HeldLock held(*taken);
    File file = for_update ? open_for_update(here, path, opening) : open_existing(here, path, opening);
    file.hold_until_destroyed(held.release());
    return file;
}

File open_stream(const Directory& here, std::string_view path, Step where)
{
    return open_existing(here, path, where);
}

Found look_at(const Directory& here, std::string_view path, Step where)
{
    // Opened for no access at all, which any file allows, directories too.
    const HANDLE handle = CreateFileW(path_in(here, path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) fail(GetLastError(), Operation::open, where);
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!known) fail(error, Operation::open, where);
    return {{information.dwVolumeSerialNumber,
             static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow},
            static_cast<std::int64_t>(static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow),
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
            true,
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Found::Kind::directory : Found::Kind::regular};
}

std::optional<Identity> identity_at(const Directory& here, std::string_view name, Step where)
{
    const HANDLE handle = CreateFileW(path_in(here, name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
        fail(error, Operation::open, where);
    }
    const Identity identity = identity_of(handle);
    CloseHandle(handle);
    return identity;
}

}  // namespace fileio
