// File access on Windows. Names are bytes in code page 437, the PC's own, and
// reach the file system as the characters those bytes stand for there. Every
// name resolves against the process's current directory, the one directory a
// run is given on this platform. The file system already ignores case and
// knows drives and "\", so names go to it as they are.

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "fileio/backend.hpp"
#include "fileio/errors.hpp"
#include "fileio/fileio.hpp"
#include "fileio/names.hpp"

namespace fileio {
namespace {

using report::ErrorNumber;
using report::Failure;

[[noreturn]] void fail(ErrorNumber number, Statement where)
{
    throw Failure{number, where};
}

[[noreturn]] void fail_with(DWORD os_error, Operation operation, Statement where)
{
    fail(error_number(os_error, operation), where);
}

std::wstring wide(std::string_view bytes)
{
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    std::wstring text(static_cast<std::size_t>(MultiByteToWideChar(437, 0, bytes.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(437, 0, bytes.data(), size, text.data(), static_cast<int>(text.size()));
    return text;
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

bool is_reserved_device(std::string_view name)
{
    // The part before the first dot, as the system reads it: blanks at its
    // end do not count.
    std::string base = ascii_upper_case(name.substr(0, name.find('.')));
    base.erase(base.find_last_not_of(' ') + 1);
    static constexpr std::array<std::string_view, 4> devices{"CON", "PRN", "AUX", "NUL"};
    if (std::find(devices.begin(), devices.end(), base) != devices.end()) return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
           base[3] <= '9';
}

// The name as given to the file system: blanks and dots at its end are no
// part of it, as the system itself would drop them; bytes the system refuses,
// control bytes, and the names of devices are refused before it sees them.
std::wstring file_system_name(std::string_view name, Statement where)
{
    const auto refused = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 32 || byte == 127 || std::string_view("<>\"|").find(c) != std::string_view::npos;
    };
    if (std::any_of(name.begin(), name.end(), refused)) fail(ErrorNumber::bad_file_name, where);
    const std::size_t end = name.find_last_not_of(". ");
    if (end == std::string_view::npos) fail(ErrorNumber::bad_file_name, where);
    const std::string_view kept = name.substr(0, end + 1);
    if (is_reserved_device(kept)) fail(ErrorNumber::bad_file_name, where);
    return wide(kept);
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

std::size_t read_at(Handle handle, std::byte* buffer, std::size_t size, std::int64_t offset, Statement where)
{
    DWORD error = 0;
    if (const auto found = read_or_refuse(handle, buffer, size, offset, error)) return *found;
    fail_with(error, Operation::transfer, where);
}

std::optional<std::size_t> try_read_at(Handle handle, std::byte* buffer, std::size_t size, std::int64_t offset)
{
    DWORD error = 0;
    return read_or_refuse(handle, buffer, size, offset, error);
}

std::size_t write(Handle handle, const std::byte* data, std::size_t size, Statement where)
{
    DWORD written = 0;
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!WriteFile(handle, data, asked, &written, nullptr)) fail_with(GetLastError(), Operation::transfer, where);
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
    return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0;
}

Handle no_handle()
{
    return INVALID_HANDLE_VALUE;
}

void close_quietly(Handle handle)
{
    CloseHandle(handle);
}

}  // namespace backend

Directory Directory::current()
{
    return Directory(nullptr);
}

std::int64_t File::length(Statement where) const
{
    // A device (NUL, CON) holds nothing to unpack.
    if (!is_disk_file(handle_)) return 0;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size)) fail_with(GetLastError(), Operation::transfer, where);
    return size.QuadPart;
}

void File::close(Statement where)
{
    if (!CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) {
        fail_with(GetLastError(), Operation::close, where);
    }
}

std::optional<File> open_for_reading(const Directory&, std::string_view name, Statement where)
{
    check_name(name, where);
    if (names_missing_drive(name)) fail(ErrorNumber::device_unavailable, where);
    if (has_overlong_part(name)) fail(ErrorNumber::bad_file_name, where);
    // Others may read it too, but none may write it while it is read here:
    // that makes a member that names it a sharing violation.
    const HANDLE handle = CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
        fail_with(error, Operation::open, where);
    }
    return File(handle, identity_of(handle));
}

File open_for_writing(const Directory&, std::string_view name, const File& keep, Statement where)
{
    check_name(name, where);
    const std::wstring path = file_system_name(name, where);
    constexpr DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    // Each pass either finishes or finds that the name changed under it.
    for (int pass = 0; pass < 8; ++pass) {
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return File(handle, {});
        if (const DWORD error = GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            fail_with(error, Operation::open, where);
        }
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        // A link is replaced, never written through.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                                         : DeleteFileW(path.c_str());
            if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND) fail_with(GetLastError(), Operation::open, where);
            continue;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) fail(ErrorNumber::path_file_access_error, where);

        handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND) continue;
            fail_with(error, Operation::open, where);
        }
        File file(handle, identity_of(handle));
        if (!is_disk_file(handle)) fail(ErrorNumber::path_file_access_error, where);
        if (file.identity_ == keep.identity_) fail(ErrorNumber::permission_denied, where);
        // Emptied only once it is known to be another file.
        if (!SetEndOfFile(handle)) fail_with(GetLastError(), Operation::open, where);
        return file;
    }
    fail(ErrorNumber::path_file_access_error, where);
}

}  // namespace fileio
