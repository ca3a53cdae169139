// New files made whole on Windows: made under a temporary name, which an
// interrupt removes, then renamed into place.

#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fileio/backend.hpp"
#include "fileio/backend_windows.hpp"

namespace fileio {

using windows::fail;
using windows::identity_of;
using windows::path_in;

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

// The console's handler runs on a thread of its own, beside the writes it
// would undo: a change in place is undone only where it fails or is given up.
namespace backend {
void remember_change(Handle, std::int64_t, const std::byte*, std::size_t, std::int64_t) {}
void forget_change(Handle) {}
}  // namespace backend

void remove_new_files_when_interrupted()
{
    SetConsoleCtrlHandler(remove_unfinished, TRUE);
}

// A file being made under a temporary name.
struct NewFile::State {
    const Directory& here;
    std::string temporary_name;
    File file;
    bool pending = true;

    State(const Directory& here, std::string temporary_name, File file)
        : here(here), temporary_name(std::move(temporary_name)), file(std::move(file))
    {
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        if (!pending) return;
        file = File(INVALID_HANDLE_VALUE, {});  // closes it: Windows removes no open file
        DeleteFileW(path_in(here, temporary_name).c_str());
        forget_unfinished(path_in(here, temporary_name));
    }
};

NewFile::NewFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
NewFile::NewFile(NewFile&&) noexcept = default;
NewFile::~NewFile() = default;
File& NewFile::file() { return state_->file; }
const std::string& NewFile::temporary_name() const { return state_->temporary_name; }

// Windows makes no file without a name: each new one has a temporary name.
std::optional<NewFile> NewFile::create_unnamed(const Directory&)
{
    return std::nullopt;
}

NewFile NewFile::create(const Directory& here, Step where)
{
    for (;;) {
        std::string name = backend::temporary_name();
        const HANDLE handle = CreateFileW(path_in(here, name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            remember_unfinished(path_in(here, name));
            return NewFile(std::make_unique<State>(here, std::move(name), File(handle, identity_of(handle))));
        }
        if (const DWORD error = GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            fail(error, Operation::open, where);
        }
    }
}

void NewFile::commit(std::string_view name, Step where)
{
    State& s = *state_;
    const std::wstring target = path_in(s.here, name);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        fail(ERROR_ACCESS_DENIED, Operation::open, where);
    }
    s.file.close(where);
    if (!MoveFileExW(path_in(s.here, s.temporary_name).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        fail(GetLastError(), Operation::close, where);
    }
    s.pending = false;
    forget_unfinished(path_in(s.here, s.temporary_name));
}

bool NewFile::commit_unless_taken(std::string_view name, Step where)
{
    State& s = *state_;
    s.file.close(where);
    if (!MoveFileExW(path_in(s.here, s.temporary_name).c_str(), path_in(s.here, name).c_str(), 0)) {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
        fail(error, Operation::close, where);
    }
    s.pending = false;
    forget_unfinished(path_in(s.here, s.temporary_name));
    return true;
}

}  // namespace fileio
