#include "vffmount/filesystem.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vffmount {
namespace {

// Nothing in the tree changes while it is mounted, so the kernel may keep
// what it was told as long as it likes.
constexpr double kept_seconds = 24 * 60 * 60;
constexpr unsigned block = 4096;

Mounted& mounted()
{
    return *static_cast<Mounted*>(fuse_get_context()->private_data);
}

// The folder file's read bits and no others; a directory may also be entered
// by whoever may read it.
mode_t file_mode(const fileio::Status& status)
{
    return S_IFREG | (status.mode & 0444);
}

mode_t directory_mode(const fileio::Status& status)
{
    const mode_t read = status.mode & 0444;
    return S_IFDIR | read | (read >> 2);
}

void fill_common(struct stat& st, const fileio::Status& status)
{
    st.st_uid = status.owner;
    st.st_gid = status.group;
    st.st_atim = status.accessed;
    st.st_mtim = status.modified;
    st.st_ctim = status.changed;
    st.st_blksize = block;
}

void fill_file(struct stat& st, const ShownFile& file, const fileio::Status& status)
{
    std::memset(&st, 0, sizeof st);
    fill_common(st, status);
    st.st_ino = file.index + 2;  // the directory is 1
    st.st_mode = file_mode(status);
    st.st_nlink = 1;
    st.st_size = file.length;
    st.st_blocks = (std::int64_t{file.length} + 511) / 512;
}

void fill_directory(struct stat& st, const fileio::Status& status)
{
    std::memset(&st, 0, sizeof st);
    fill_common(st, status);
    st.st_ino = 1;
    st.st_mode = directory_mode(status);
    st.st_nlink = 2;
}

bool is_root(const char* path)
{
    return std::strcmp(path, "/") == 0;
}

// FUSE hands every path from the root: a file of the mount is "/NAME".
const ShownFile* file_at(const char* path)
{
    if (path[0] != '/' || std::strchr(path + 1, '/') != nullptr) return nullptr;
    return mounted().tree.find(path + 1);
}

void* init(fuse_conn_info* connection, fuse_config* config)
{
    // Every listing with the attributes: a program that lists the names and
    // then opens each (a shell's *, rsync) needs no lookup of each.
    connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    config->use_ino = 1;
    config->kernel_cache = 1;
    config->entry_timeout = kept_seconds;
    config->negative_timeout = kept_seconds;
    config->attr_timeout = kept_seconds;
    return fuse_get_context()->private_data;
}

int get_attributes(const char* path, struct stat* st, fuse_file_info*)
{
    const fileio::Status& status = mounted().folder.status();
    if (is_root(path)) {
        fill_directory(*st, status);
        return 0;
    }
    const ShownFile* file = file_at(path);
    if (file == nullptr) return -ENOENT;
    fill_file(*st, *file, status);
    return 0;
}

// Each entry with its attributes, so that a listing takes no lookup of each
// name; from `offset` on, as FUSE asks for the directory a part at a time.
int read_directory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info*,
                   fuse_readdir_flags)
{
    if (!is_root(path)) return -ENOTDIR;
    const Mounted& m = mounted();
    const std::vector<ShownFile>& files = m.tree.files();
    struct stat st;
    fill_directory(st, m.folder.status());
    // Offsets 1 and 2 follow "." and ".."; offset i + 3 follows files[i].
    if (offset < 1 && fill(buffer, ".", &st, 1, FUSE_FILL_DIR_PLUS) != 0) return 0;
    if (offset < 2 && fill(buffer, "..", nullptr, 2, fuse_fill_dir_flags{}) != 0) return 0;
    for (auto i = static_cast<std::size_t>(std::max<off_t>(offset - 2, 0)); i < files.size(); ++i) {
        fill_file(st, files[i], m.folder.status());
        if (fill(buffer, files[i].name.c_str(), &st, static_cast<off_t>(i + 3), FUSE_FILL_DIR_PLUS) != 0) return 0;
    }
    return 0;
}

// A folder file replaced or changed since the mount is read no more: its
// bytes would not be the tree's. Said once; every open fails after it.
int open_file(const char* path, fuse_file_info* info)
{
    const ShownFile* file = file_at(path);
    if (file == nullptr) return -ENOENT;
    Mounted& m = mounted();
    if (!m.folder.unchanged()) {
        if (!m.change_told.exchange(true)) {
            m.report.say(Severity::error, {},
                         "replaced or changed since it was mounted: its files can no longer be opened; "
                         "unmount it and mount it again");
        }
        return -ESTALE;
    }
    info->fh = file->index;
    return 0;
}

int read_file(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info)
{
    const Mounted& m = mounted();
    vff_entry entry;
    const auto index = static_cast<std::uint32_t>(info->fh);
    if (vff_entry_at(m.folder.folder(), index, &entry) != VFF_OK) return -EIO;
    const std::int64_t length = std::max(entry.data_length, 0);
    if (offset >= length) return 0;
    const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(length - offset, static_cast<std::int64_t>(size)));
    std::int32_t system_error = 0;
    const vff_error error =
        vff_read(m.folder.folder(), index, static_cast<std::uint32_t>(offset), buffer, count, &system_error);
    if (error == VFF_OK) return static_cast<int>(count);
    return system_error != 0 ? -system_error : -EIO;
}

int file_system_status(const char*, struct statvfs* st)
{
    const Mounted& m = mounted();
    std::memset(st, 0, sizeof *st);
    st->f_bsize = block;
    st->f_frsize = block;
    st->f_blocks = static_cast<fsblkcnt_t>((m.folder.status().length + block - 1) / block);
    st->f_files = m.tree.files().size() + 1;
    st->f_namemax = 255;
    st->f_flag = ST_RDONLY;
    return 0;
}

fuse_operations make_operations()
{
    fuse_operations ops{};
    ops.init = init;
    ops.getattr = get_attributes;
    ops.readdir = read_directory;
    ops.open = open_file;
    ops.read = read_file;
    ops.statfs = file_system_status;
    return ops;
}

}  // namespace

const fuse_operations& operations()
{
    static const fuse_operations ops = make_operations();
    return ops;
}

}  // namespace vffmount
