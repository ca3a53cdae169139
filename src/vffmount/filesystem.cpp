#include "vffmount/filesystem.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vffmount/refusals.hpp"

namespace vffmount {
namespace {

// The kernel may keep what it was told as long as it likes: whatever could
// change it (the folder file's mode or bytes) drops it (folder_file_touched).
constexpr double kept_seconds = 24 * 60 * 60;
constexpr unsigned block = 4096;

Mounted& mounted()
{
    return *static_cast<Mounted*>(fuse_get_context()->private_data);
}

// The folder file's read bits and no others (the owner's alone while it
// keeps others out beyond them); a directory may also be entered by whoever
// may read it.
mode_t read_bits(const fileio::Status& status)
{
    return status.mode & (mounted().withheld ? 0400 : 0444);
}

mode_t file_mode(const fileio::Status& status)
{
    return S_IFREG | read_bits(status);
}

mode_t directory_mode(const fileio::Status& status)
{
    const mode_t read = read_bits(status);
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
    if (path == nullptr || path[0] != '/' || std::strchr(path + 1, '/') != nullptr) return nullptr;
    return mounted().tree.find(path + 1);
}

void* init(fuse_conn_info* connection, fuse_config* config)
{
    Mounted& m = mounted();
    // Every listing with the attributes: a program that lists the names and
    // then opens each (a shell's *, rsync) needs no lookup of each.
    connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    // A read's bytes go from the folder file to the kernel without a copy
    // through the daemon, where the kernel allows it.
    if (connection->capable & FUSE_CAP_SPLICE_WRITE) connection->want |= FUSE_CAP_SPLICE_WRITE;
    // No open or release goes to the daemon: a read finds its member by its
    // path, and the kernel keeps its pages across opens.
    m.without_opens = (connection->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0;
    // Each cold read of a large member asks for this much at once, where the
    // mount may say so (see serve.cpp).
    connection->max_readahead = read_ahead_bytes;
    connection->max_read = max_read_bytes;
    config->use_ino = 1;
    config->kernel_cache = 1;
    config->entry_timeout = kept_seconds;
    config->negative_timeout = kept_seconds;
    config->attr_timeout = kept_seconds;
    return &m;
}

int get_attributes(const char* path, struct stat* st, fuse_file_info*)
{
    const fileio::Status status = mounted().folder.current_status();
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
    const fileio::Status status = m.folder.current_status();
    struct stat st;
    fill_directory(st, status);
    // Offsets 1 and 2 follow "." and ".."; offset i + 3 follows files[i].
    if (offset < 1 && fill(buffer, ".", &st, 1, FUSE_FILL_DIR_PLUS) != 0) return 0;
    if (offset < 2 && fill(buffer, "..", nullptr, 2, fuse_fill_dir_flags{}) != 0) return 0;
    for (auto i = static_cast<std::size_t>(std::max<off_t>(offset - 2, 0)); i < files.size(); ++i) {
        fill_file(st, files[i], status);
        if (fill(buffer, files[i].name.c_str(), &st, static_cast<off_t>(i + 3), FUSE_FILL_DIR_PLUS) != 0) return 0;
    }
    return 0;
}

// A folder file replaced or changed since the mount is read no more: its
// bytes would not be the tree's. The watch tells it, once, and drops what
// the kernel holds; a request must not drop it itself, as the kernel waits
// for the request's own pages.
int stale(Mounted& m)
{
    if (!m.changed.exchange(true) && m.watch != nullptr) m.watch->nudge();
    return -ESTALE;
}

// Without opens (where the kernel allows it) the answer that says so: the
// kernel sends no open or release again. Else each open is a check.
int open_file(const char* path, fuse_file_info*)
{
    const ShownFile* file = file_at(path);
    if (file == nullptr) return -ENOENT;
    Mounted& m = mounted();
    if (m.changed || !m.folder.unchanged()) return stale(m);
    return m.without_opens ? -ENOSYS : 0;
}

// A buffer of `size` zeros that libfuse frees, or nullptr.
void* zeros(std::size_t size)
{
    return std::calloc(size, 1);
}

// The answer is the folder file's descriptor at the member's bytes, which
// libfuse splices to the kernel where it can, and zeros for what lies past
// the end of the file; where the bytes lie is libvff's to say. The folder
// file is looked at before, so that no read is served from a file changed
// since the mount.
int read_file(const char* path, fuse_bufvec** answer, size_t size, off_t offset, fuse_file_info*)
{
    Mounted& m = mounted();
    const ShownFile* file = file_at(path);
    if (file == nullptr) return -ENOENT;
    if (m.changed || !m.folder.unchanged()) return stale(m);
    const std::int64_t length = offset >= file->length ? 0 : std::min<std::int64_t>(file->length - offset, static_cast<std::int64_t>(size));
    std::uint64_t file_offset = 0;
    std::uint32_t in_file = 0;
    const auto count = static_cast<std::uint32_t>(length);
    const vff_error error = vff_extent(m.folder.folder(), file->index, static_cast<std::uint32_t>(length > 0 ? offset : 0),
                                       count, &file_offset, &in_file);
    if (error != VFF_OK) return -EIO;
    // Room for the two parts: the file's bytes and the zeros after them.
    auto* buffers = static_cast<fuse_bufvec*>(std::calloc(1, sizeof(fuse_bufvec) + sizeof(fuse_buf)));
    if (buffers == nullptr) return -ENOMEM;
    buffers->count = 0;
    if (in_file > 0) {
        fuse_buf& bytes = buffers->buf[buffers->count++];
        bytes.size = in_file;
        bytes.flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK | FUSE_BUF_FD_RETRY);
        bytes.fd = m.folder.file().handle();
        bytes.pos = static_cast<off_t>(file_offset);
    }
    if (count > in_file) {
        fuse_buf& past_end = buffers->buf[buffers->count++];
        past_end.size = count - in_file;
        past_end.mem = zeros(past_end.size);
        if (past_end.mem == nullptr) {
            std::free(buffers);
            return -ENOMEM;
        }
    }
    if (buffers->count == 0) buffers->buf[buffers->count++] = fuse_buf{};
    *answer = buffers;
    return 0;
}

int file_system_status(const char*, struct statvfs* st)
{
    const Mounted& m = mounted();
    std::memset(st, 0, sizeof *st);
    st->f_bsize = block;
    st->f_frsize = block;
    st->f_blocks = static_cast<fsblkcnt_t>((m.folder.status().length + block - 1) / block);
    st->f_files = m.tree.file_count() + 1;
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
    ops.read_buf = read_file;
    ops.statfs = file_system_status;
    return ops;
}

}  // namespace

const fuse_operations& operations()
{
    static const fuse_operations ops = make_operations();
    return ops;
}

void folder_file_touched(Mounted& m)
{
    if (m.allow_other) {
        const std::optional<std::string> refusal = sharing_refusal(m.folder, m.absolute_path);
        if (refusal && !m.withheld.exchange(true)) {
            m.report.say(Severity::warning, {}, "other users are kept out from now on: " + *refusal);
        }
        if (!refusal) m.withheld = false;
    }
    // Once a change has been told, its pages are gone and no read since has
    // been served: there is nothing left to drop.
    if (m.change_told) return;
    if (!m.changed && !m.folder.unchanged()) m.changed = true;
    if (m.changed) {
        m.change_told = true;
        m.report.say(Severity::error, {},
                     "replaced or changed since it was mounted: its files can no longer be read; "
                     "unmount it and mount it again");
    }
    // The high-level API's fuse_invalidate_path does it: the mount's paths
    // are its names, libfuse's own table maps them to the kernel's inodes,
    // and a port to the low-level API would only rebuild that table. Names
    // the kernel never looked up are not in it and cost a failed look-up
    // each; there are none before the first listing or look-up.
    fuse_invalidate_path(m.session, "/");
    m.tree.for_each_built([&](const ShownFile& file) { fuse_invalidate_path(m.session, ("/" + file.name).c_str()); });
}

}  // namespace vffmount
