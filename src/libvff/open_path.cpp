// vff_open_path: the only part of libvff that opens a file by its path, in a
// file of its own so that a build without file access leaves it out whole.

#include "libvff/guarded.hpp"
#include "libvff/open.hpp"
#include "libvff/path_source.hpp"

extern "C" {

vff_error vff_open_path_with(const char* path, std::uint32_t flags, vff_folder** folder, std::int32_t* system_error)
{
    if (folder != nullptr) *folder = nullptr;
    return libvff::guarded(system_error, [&] {
        if (path == nullptr || folder == nullptr) return VFF_ERROR_ARGUMENT;
        return libvff::open_over(libvff::path_source(path), flags, folder);
    });
}

vff_error vff_open_path(const char* path, vff_folder** folder, std::int32_t* system_error)
{
    return vff_open_path_with(path, 0, folder, system_error);
}

}  // extern "C"
