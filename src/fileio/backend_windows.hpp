#pragma once
// What the Windows backend's files share: raising a refusal, names as the
// system takes them, and what a handle says of its file.

#include <windows.h>

#include <string>
#include <string_view>

#include "fileio/fileio.hpp"
#include "text/utf16.hpp"

namespace fileio::windows {

[[noreturn]] inline void fail(DWORD os_error, Operation operation, Step where)
{
    throw Error{where, operation, os_error};
}

// `name` in `here`: joined to its path, or as it is for the current directory.
inline std::wstring path_in(const Directory& here, std::string_view name)
{
    if (here.path().empty()) return text::to_utf16(name);
    return text::to_utf16(here.path() + "\\" + std::string(name));
}

inline Identity identity_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return {};
    return {information.dwVolumeSerialNumber,
            static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

inline bool is_disk_file(HANDLE handle)
{
    return GetFileType(handle) == FILE_TYPE_DISK;
}

}  // namespace fileio::windows
