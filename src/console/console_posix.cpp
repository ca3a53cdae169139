// Standard output and the keyboard on a POSIX system.

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "console/console.hpp"

namespace console {
namespace {

// The terminal's settings while the key prompt has changed them, for a signal
// that ends the process during the wait.
termios settings_before_prompt;

void restore_terminal_and_die(int signal_number)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &settings_before_prompt);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

constexpr std::array prompt_signals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Puts the terminal's settings back however the wait ends: normally, by an
// exception, or by one of the signals above.
class NoEchoTerminal {
public:
    NoEchoTerminal()
    {
        if (tcgetattr(STDIN_FILENO, &settings_before_prompt) != 0) return;
        active_ = true;
        struct sigaction restore {};
        restore.sa_handler = restore_terminal_and_die;
        sigemptyset(&restore.sa_mask);
        for (std::size_t i = 0; i < prompt_signals.size(); ++i) {
            sigaction(prompt_signals[i], &restore, &previous_[i]);
        }
        termios one_key = settings_before_prompt;
        one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        one_key.c_cc[VMIN] = 1;
        one_key.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &one_key);
    }
    NoEchoTerminal(const NoEchoTerminal&) = delete;
    NoEchoTerminal& operator=(const NoEchoTerminal&) = delete;
    ~NoEchoTerminal()
    {
        if (!active_) return;
        tcsetattr(STDIN_FILENO, TCSANOW, &settings_before_prompt);
        for (std::size_t i = 0; i < prompt_signals.size(); ++i) {
            sigaction(prompt_signals[i], &previous_[i], nullptr);
        }
    }
    bool active() const { return active_; }

private:
    bool active_ = false;
    std::array<struct sigaction, prompt_signals.size()> previous_{};
};

}  // namespace

void set_up_process()
{
    // The stand-in is opened for reading only: a write to a closed standard
    // output still fails, as it would have on the closed descriptor.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDONLY) != fd) _exit(127);
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

Console Console::standard_output()
{
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    return Console(STDOUT_FILENO, terminal, terminal && isatty(STDIN_FILENO) == 1);
}

void Console::line(std::string_view text) const
{
    write_raw(terminal_ ? terminal_line(text) : redirected_line(text));
}

void Console::write_raw(std::string_view bytes) const
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Console::wait_for_key(std::string_view prompt) const
{
    write_raw(prompt);
    {
        const NoEchoTerminal terminal;
        // The pause lets keys still arriving from before the prompt land in
        // the type-ahead, which is then discarded: only a fresh key counts.
        timespec pause{0, 250'000'000};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
        if (terminal.active()) {
            tcflush(STDIN_FILENO, TCIFLUSH);
            // One key may arrive as several bytes (an arrow key's sequence).
            std::array<char, 32> key;
            while (::read(STDIN_FILENO, key.data(), key.size()) < 0 && errno == EINTR) {
            }
        }
    }
    write_raw("\r\n");
}

}  // namespace console
