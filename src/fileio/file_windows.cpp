// File access on Windows. Names are UTF-8 and reach the file system as UTF-16.
// A name resolves against its Directory's path, the process's current
// directory when that is empty. The file system already ignores case and
// knows drives and "\", so names go to it as they are.

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fileio/backend.hpp"
#include "fileio/fileio.hpp"

namespace fileio {
namespace {

[[noreturn]] void fail(DWORD os_error, Operation operation, Step where)
{
    throw Error{where, operation, os_error};
}

std::wstring wide(std::string_view utf8)
{
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    std::wstring text(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), static_cast<int>(text.size()));
    return text;
}

// `name` in `here`: joined to its path, or as it is for the current directory.
std::wstring path_in(const Directory& here, std::string_view name)
{
    if (here.path().empty()) return wide(name);
    return wide(here.path() + "\\" + std::string(name));
}

Identity identity_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return {};
    return {information.dwVolumeSerialNumber,
            static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

// "X:" naming a drive the system does not have is a device that is not
// there, as it was on DOS; the system itself only says the path is not found.
bool names_missing_drive(std::string_view name)
{
    const char first = name[0];
    const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (!letter || name.size() < 2 || name[1] != ':') return false;
    const wchar_t root[] = {static_cast<wchar_t>(first), L':', L'\\', L'\0'};
    return GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
}

// No part of a path may be longer than the file system's 255 characters.
bool has_overlong_part(std::string_view name)
{
    std::size_t part = 0;
    for (const char c : name) {
        part = (c == '\\' || c == '/') ? 0 : part + 1;
        if (part > 255) return true;
    }
    return false;
}

bool is_disk_file(HANDLE handle)
{
    return GetFileType(handle) == FILE_TYPE_DISK;
}

}  // namespace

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

void seek(Handle handle, std::int64_t offset, Step where)
{
    LARGE_INTEGER position;
    position.QuadPart = offset;
    if (SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) == 0) fail(GetLastError(), Operation::transfer, where);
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
        if (!CreateDirectoryW(wide(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
            !(part.size() == 2 && part[1] == ':')) {
            fail(GetLastError(), Operation::open, where);
        }
        if (end == std::string::npos) break;
    }
    const DWORD attributes = GetFileAttributesW(wide(whole).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) fail(GetLastError(), Operation::open, where);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) fail(ERROR_DIRECTORY, Operation::open, where);
    return Directory(nullptr, whole, false);
}

Directory Directory::open(std::string_view path, Step where)
{
    if (path.empty()) return current();
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) fail(GetLastError(), Operation::open, where);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) fail(ERROR_DIRECTORY, Operation::open, where);
    return Directory(nullptr, std::string(path), false);
}

void Directory::sync(Step where) const
{
    const std::wstring path = path_.empty() ? std::wstring(L".") : wide(path_);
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

std::optional<File> open_for_reading(const Directory& here, std::string_view name, Step where)
{
    if (names_missing_drive(name)) fail(ERROR_INVALID_DRIVE, Operation::open, where);
    if (has_overlong_part(name)) fail(ERROR_FILENAME_EXCED_RANGE, Operation::open, where);
    // Others may read it too, but none may write it while it is read here:
    // that makes a member that names it a sharing violation.
    const HANDLE handle = CreateFileW(path_in(here, name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
        fail(error, Operation::open, where);
    }
    return File(handle, identity_of(handle));
}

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
            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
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

namespace {

// Removes a link at `path`, so that what it points to is left alone; true
// when there was one.
bool remove_link(const std::wstring& path, Step where)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND) fail(GetLastError(), Operation::open, where);
    return true;
}

}  // namespace

File open_for_writing(const Directory& here, std::string_view name, Step where, std::optional<Identity> keep)
{
    const std::wstring path = path_in(here, name);
    constexpr DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    // Each pass either finishes or finds that the name changed under it.
    for (int pass = 0; pass < 8; ++pass) {
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return File(handle, {});
        if (const DWORD error = GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            fail(error, Operation::open, where);
        }
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        // A link is replaced, never written through.
        if (remove_link(path, where)) continue;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) fail(ERROR_ACCESS_DENIED, Operation::open, where);

        handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND) continue;
            fail(error, Operation::open, where);
        }
        File file(handle, identity_of(handle));
        if (!is_disk_file(handle)) fail(ERROR_ACCESS_DENIED, Operation::open, where);
        if (keep && file.identity() == *keep) fail(ERROR_SHARING_VIOLATION, Operation::open, where);
        // Emptied only once it is known to be another file.
        if (!SetEndOfFile(handle)) fail(GetLastError(), Operation::open, where);
        return file;
    }
    fail(ERROR_ACCESS_DENIED, Operation::open, where);
}

namespace {

// The NewFiles not yet committed, for the console's handler, which runs on
// a thread of its own. They are opened to allow their removal while open.
std::mutex unfinished_lock;
std::vector<std::wstring> unfinished;

void remember_unfinished(std::wstring path)
{
    const std::lock_guard lock(unfinished_lock);
    unfinished.push_back(std::move(path));
}

void forget_unfinished(const std::wstring& path)
{
    const std::lock_guard lock(unfinished_lock);
    std::erase(unfinished, path);
}

BOOL WINAPI remove_unfinished(DWORD)
{
    const std::lock_guard lock(unfinished_lock);
    for (const std::wstring& path : unfinished) DeleteFileW(path.c_str());
    return FALSE;  // the default handler then ends the process
}

}  // namespace

void remove_new_files_when_interrupted()
{
    SetConsoleCtrlHandler(remove_unfinished, TRUE);
}

NewFile NewFile::create(const Directory& here, Step where)
{
    for (;;) {
        std::string name = backend::temporary_name();
        const HANDLE handle = CreateFileW(path_in(here, name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            remember_unfinished(path_in(here, name));
            return NewFile(here, std::move(name), File(handle, identity_of(handle)));
        }
        if (const DWORD error = GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            fail(error, Operation::open, where);
        }
    }
}

NewFile::~NewFile()
{
    if (!pending_ || here_ == nullptr) return;
    file_ = File(INVALID_HANDLE_VALUE, {});  // closes it: Windows removes no open file
    DeleteFileW(path_in(*here_, temporary_name_).c_str());
    forget_unfinished(path_in(*here_, temporary_name_));
}

bool NewFile::commit_new(std::string_view name, Step where)
{
    if (GetFileAttributesW(path_in(*here_, name).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    commit(name, where);
    return true;
}

void NewFile::commit(std::string_view name, Step where)
{
    const std::wstring target = path_in(*here_, name);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        fail(ERROR_ACCESS_DENIED, Operation::open, where);
    }
    file_.close(where);
    if (!MoveFileExW(path_in(*here_, temporary_name_).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        fail(GetLastError(), Operation::close, where);
    }
    pending_ = false;
    forget_unfinished(path_in(*here_, temporary_name_));
}

}  // namespace fileio
