// New files made whole on a POSIX system: without a name where the file
// system allows it and linked into place, else under a temporary name that an
// interrupt removes, then renamed into place.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fileio/backend.hpp"
#include "fileio/backend_posix.hpp"

namespace fileio {

using posix::fail;
using posix::identity_of;

namespace {

// The NewFiles not yet committed, where a signal handler can find them: only
// what a handler may safely touch, a descriptor and a name in fixed storage.
// Threads that make files at once each claim a slot of their own before
// they fill it; the handler reads only slots that are held.
enum SlotState : int { free_slot, claimed, held };
struct Unfinished {
    std::atomic<int> state{free_slot};
    int dir = -1;
    char name[32] = {};
};
// As many as vff's jobs at once, and the one of this thread.
Unfinished unfinished[80];

void remember_unfinished(int dir, const std::string& name)
{
    if (name.size() >= sizeof unfinished[0].name) return;
    for (Unfinished& slot : unfinished) {
        int expected = free_slot;
        if (!slot.state.compare_exchange_strong(expected, claimed)) continue;
        slot.dir = dir;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.state.store(held);
        return;
    }
}

void forget_unfinished(int dir, const std::string& name)
{
    for (Unfinished& slot : unfinished) {
        if (slot.state.load() == held && slot.dir == dir && name == slot.name) slot.state.store(free_slot);
    }
}

// The changes in place not yet kept, for the same handler: a descriptor,
// the old length and the bytes to write back, which stay the changer's.
struct Unkept {
    std::atomic<int> state{free_slot};
    int fd = -1;
    off_t length = 0;
    const std::byte* saved = nullptr;
    std::size_t size = 0;
    off_t saved_at = 0;
};
// A writer changes one file in place at a time; past eight at once in one
// process, the rest are undone only where they fail, not by an interrupt.
Unkept unkept[8];

extern "C" void remove_unfinished_and_end(int signal_number)
{
    const int saved = errno;
    for (Unfinished& slot : unfinished) {
        if (slot.state.load() == held) ::unlinkat(slot.dir, slot.name, 0);
    }
    for (Unkept& slot : unkept) {
        if (slot.state.load() != held) continue;
        if (slot.size > 0) ::pwrite(slot.fd, slot.saved, slot.size, slot.saved_at);
        if (::ftruncate(slot.fd, slot.length) == 0) ::fsync(slot.fd);
    }
    // Ended by the signal itself, so that the parent sees which one.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    errno = saved;
}

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The interrupts held back while a NewFile is made and remembered, so that
// none can come between the two.
class InterruptsHeld {
public:
    InterruptsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int s : interrupts) sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t before_;
};

}  // namespace

namespace backend {

void remember_change(Handle handle, std::int64_t length, const std::byte* saved, std::size_t size,
                     std::int64_t saved_at)
{
    const InterruptsHeld held_back;
    forget_change(handle);
    for (Unkept& slot : unkept) {
        int expected = free_slot;
        if (!slot.state.compare_exchange_strong(expected, claimed)) continue;
        slot.fd = handle;
        slot.length = length;
        slot.saved = saved;
        slot.size = size;
        slot.saved_at = saved_at;
        slot.state.store(held);
        return;
    }
}

void forget_change(Handle handle)
{
    for (Unkept& slot : unkept) {
        if (slot.state.load() == held && slot.fd == handle) slot.state.store(free_slot);
    }
}

}  // namespace backend

void remove_new_files_when_interrupted()
{
    for (const int s : interrupts) {
        struct sigaction before;
        if (sigaction(s, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_unfinished_and_end;
        sigemptyset(&action.sa_mask);
        for (const int other : interrupts) sigaddset(&action.sa_mask, other);
        sigaction(s, &action, nullptr);
    }
}

namespace {

// A file of `dir` without a name, where the file system makes one, and where
// /proc lets it be given a name later; -1 otherwise.
int open_unnamed(int dir)
{
    static const bool nameable = system_calls().faccessat(AT_FDCWD, "/proc/self/fd", X_OK, 0) == 0;
    if (!nameable) return -1;
    return system_calls().openat(dir, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
}

}  // namespace

// A file being made: under a temporary name, or with no name at all.
struct NewFile::State {
    const Directory& here;
    std::string temporary_name;
    File file;
    int unnamed;  // the file's descriptor while it has no name, else -1
    bool pending = true;

    State(const Directory& here, std::string temporary_name, File file, int unnamed = -1)
        : here(here), temporary_name(std::move(temporary_name)), file(std::move(file)), unnamed(unnamed)
    {
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        // A file without a name goes with its descriptor.
        if (pending && !temporary_name.empty()) {
            system_calls().unlinkat(here.handle(), temporary_name.c_str(), 0);
            forget_unfinished(here.handle(), temporary_name);
        }
    }

    // Gives the unnamed file the name `name`; false, with errno, where the
    // system refuses.
    bool link_unnamed(const std::string& name) const
    {
        // By the descriptor itself where the kernel lets this process (older
        // ones ask for CAP_DAC_READ_SEARCH, and say ENOENT), saving the look-up
        // of a path through /proc; once refused, always through /proc.
        static std::atomic<bool> by_descriptor{true};
        if (by_descriptor.load(std::memory_order_relaxed)) {
            if (system_calls().linkat(unnamed, "", here.handle(), name.c_str(), AT_EMPTY_PATH) == 0) return true;
            if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
            by_descriptor.store(false, std::memory_order_relaxed);
        }
        const std::string path = "/proc/self/fd/" + std::to_string(unnamed);
        return system_calls().linkat(AT_FDCWD, path.c_str(), here.handle(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }

    // Closes the file just linked in as `target`; a close that fails takes
    // the name away again.
    void close_linked(const std::string& target, Step where)
    {
        pending = false;
        try {
            file.close(where);
        } catch (const Error&) {
            system_calls().unlinkat(here.handle(), target.c_str(), 0);
            throw;
        }
    }

    // Where something stands at the name the unnamed file is to have, it
    // takes a temporary name instead, to be renamed over it as a named one is.
    void take_temporary_name(Step where)
    {
        const InterruptsHeld held;
        for (std::string temporary = backend::temporary_name();; temporary = backend::temporary_name()) {
            if (link_unnamed(temporary)) {
                temporary_name = temporary;
                remember_unfinished(here.handle(), temporary_name);
                return;
            }
            if (errno != EEXIST) fail(errno, Operation::close, where);
        }
    }
};

NewFile::NewFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
NewFile::NewFile(NewFile&&) noexcept = default;
NewFile::~NewFile() = default;
File& NewFile::file() { return state_->file; }
const std::string& NewFile::temporary_name() const { return state_->temporary_name; }

std::optional<NewFile> NewFile::create_unnamed(const Directory& here)
{
    // A new file's identity is never asked for: nothing else can be it.
    const int fd = open_unnamed(here.handle());
    if (fd < 0) return std::nullopt;
    return NewFile(std::make_unique<State>(here, "", File(fd, {}), fd));
}

NewFile NewFile::create(const Directory& here, Step where)
{
    if (std::optional<NewFile> unnamed = create_unnamed(here)) return std::move(*unnamed);
    const InterruptsHeld held;
    for (;;) {
        std::string name = backend::temporary_name();
        const int fd = system_calls().openat(here.handle(), name.c_str(),
                                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            remember_unfinished(here.handle(), name);
            return NewFile(std::make_unique<State>(here, std::move(name), File(fd, {})));
        }
        if (errno != EEXIST) fail(errno, Operation::open, where);
    }
}

void NewFile::commit(std::string_view name, Step where)
{
    State& s = *state_;
    const std::string target(name);
    if (s.temporary_name.empty()) {
        // Where nothing stands at the name, the file simply gets it.
        if (s.link_unnamed(target)) {
            s.close_linked(target, where);
            return;
        }
        if (errno != EEXIST) fail(errno, Operation::close, where);
        s.take_temporary_name(where);
    }
    struct stat status;
    if (system_calls().fstatat(s.here.handle(), target.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(status.st_mode)) {
        posix::check_replaceable(status, std::nullopt, where);
    }
    s.file.close(where);
    if (system_calls().renameat(s.here.handle(), s.temporary_name.c_str(), s.here.handle(), target.c_str()) != 0) {
        fail(errno, Operation::close, where);
    }
    s.pending = false;
    forget_unfinished(s.here.handle(), s.temporary_name);
}

bool NewFile::commit_unless_taken(std::string_view name, Step where)
{
    State& s = *state_;
    const std::string target(name);
    if (s.temporary_name.empty()) {
        if (!s.link_unnamed(target)) {
            if (errno == EEXIST) return false;
            fail(errno, Operation::close, where);
        }
        s.close_linked(target, where);
        return true;
    }
    s.file.close(where);
    if (system_calls().renameat2(s.here.handle(), s.temporary_name.c_str(), s.here.handle(), target.c_str(),
                                 RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return false;
        fail(errno, Operation::close, where);
    }
    s.pending = false;
    forget_unfinished(s.here.handle(), s.temporary_name);
    return true;
}

}  // namespace fileio
