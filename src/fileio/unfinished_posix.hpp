#pragma once
// The new files of this process not yet committed, for the handler that
// removes them when an interrupt ends the program.

#include <signal.h>

#include <string>

namespace fileio {

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Remembers the file `name` of directory `dir` until it is forgotten; any
// number of threads at once.
void remember_unfinished(int dir, const std::string& name);
void forget_unfinished(int dir, const std::string& name);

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

}  // namespace fileio
