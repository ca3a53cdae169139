#include "vffmount/folder_file.hpp"

#include "folder/folder.hpp"

namespace vffmount {
namespace {

bool operator==(const std::timespec& a, const std::timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string system_text(unsigned long error)
{
    return fileio::Error{fileio::Step{}, fileio::Operation::transfer, error}.what();
}

std::string refusal_text(vff_error error, std::int32_t system_error)
{
    switch (error) {
    case VFF_ERROR_NOT_FOLDER:
        return "not a folder file: it does not begin with \"" + std::string(folder::magic_text) + "\"";
    case VFF_ERROR_INPUT: return "cannot read the directory: " + system_text(static_cast<unsigned long>(system_error));
    default: return vff_strerror(error);
    }
}

// The directory part of `path` and the name in it.
std::pair<std::string, std::string> split(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {"", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

fileio::Directory open_directory(const std::string& path)
{
    try {
        return fileio::Directory::open(split(path).first, fileio::Step{});
    } catch (const fileio::Error& error) {
        throw OpenError{"cannot open it: " + error.what()};
    }
}

fileio::File open_file(const fileio::Directory& directory, const std::string& name)
{
    try {
        return fileio::open_existing(directory, name, fileio::Step{});
    } catch (const fileio::Error& error) {
        throw OpenError{"cannot open it: " + error.what()};
    }
}

fileio::Status status_of(const fileio::File& file)
{
    try {
        return file.status(fileio::Step{});
    } catch (const fileio::Error& error) {
        throw OpenError{"cannot tell its length: " + error.what()};
    }
}

}  // namespace

FolderFile::FolderFile(const std::string& path)
    : directory_(open_directory(path)),
      name_(split(path).second),
      file_(open_file(directory_, name_)),
      status_(status_of(file_))
{
    const vff_input input{this, &FolderFile::size, &FolderFile::read_at};
    std::int32_t system_error = 0;
    // A directory cut short by the end of the file keeps the entries that
    // begin inside it, as extraction takes them.
    const vff_error error = vff_open_input_with(&input, VFF_OPEN_CUT_DIRECTORY, &folder_, &system_error);
    opening_ = false;
    if (error != VFF_OK) throw OpenError{refusal_text(error, system_error)};
}

FolderFile::~FolderFile()
{
    vff_close(folder_);
}

fileio::Status FolderFile::current_status() const
{
    try {
        return file_.status(fileio::Step{});
    } catch (const fileio::Error&) {
        return status_;
    }
}

bool FolderFile::unchanged() const
{
    try {
        const fileio::Status now = file_.status(fileio::Step{});
        if (now.length != status_.length || !(now.modified == status_.modified)) return false;
        return fileio::look_at(directory_, name_, fileio::Step{}).identity == file_.identity();
    } catch (const fileio::Error&) {
        return false;  // gone, or no longer to be looked at
    }
}

int FolderFile::size(void* context, std::uint64_t* size)
{
    const auto& self = *static_cast<const FolderFile*>(context);
    *size = static_cast<std::uint64_t>(self.status_.length);
    return 0;
}

int FolderFile::read_at(void* context, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* found)
{
    auto& self = *static_cast<FolderFile*>(context);
    *found = 0;
    // libvff reads no member byte past the offset bound: nothing lies there.
    if (offset > static_cast<std::uint64_t>(folder::max_offset)) return 0;
    try {
        const std::span bytes(static_cast<std::byte*>(buffer), size);
        const auto at = static_cast<std::int64_t>(offset);
        // The directory is read an entry at a time, on one thread: through
        // the file's window, a system call for many entries. Reads of the
        // mount come from any thread, each in one call.
        *found = static_cast<std::uint32_t>(self.opening_ ? self.file_.read(bytes, at, folder::max_offset, fileio::Step{})
                                                          : self.file_.read_alone(bytes, at, folder::max_offset, fileio::Step{}));
        return 0;
    } catch (const fileio::Error& error) {
        return static_cast<int>(error.system_error);
    }
}

}  // namespace vffmount
