// The DOS-style opens on Windows. The file system already ignores case and
// knows drives and "\", so names go to it as they are.

#include <windows.h>

#include <string>

#include "fileio/backend_windows.hpp"
#include "fileio/dos_open.hpp"

namespace fileio {
namespace {

using windows::fail;
using windows::identity_of;
using windows::is_disk_file;
using windows::path_in;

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

std::optional<File> open_for_reading(const Directory& here, std::string_view name, Step where)
{
    if (names_missing_drive(name)) fail(ERROR_INVALID_DRIVE, Operation::open, where);
    if (has_overlong_part(name)) fail(ERROR_FILENAME_EXCED_RANGE, Operation::open, where);
    // Others may read it too, but none may write it while it is read here:
    // an output that names it then meets a sharing violation, as on DOS.
    const HANDLE handle = CreateFileW(path_in(here, name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
        fail(error, Operation::open, where);
    }
    return File(handle, identity_of(handle));
}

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

}  // namespace fileio
