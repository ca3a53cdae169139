// The files not yet committed, removed when an interrupt ends the program.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "fileio/fileio.hpp"
#include "fileio/unfinished_posix.hpp"

namespace fileio {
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

extern "C" void remove_unfinished_and_end(int signal_number)
{
    const int saved = errno;
    for (Unfinished& slot : unfinished) {
        if (slot.state.load() == held) ::unlinkat(slot.dir, slot.name, 0);
    }
    // Ended by the signal itself, so that the parent sees which one.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    errno = saved;
}

}  // namespace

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

}  // namespace fileio
