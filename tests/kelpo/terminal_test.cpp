// Standard output on a terminal, and the key prompt after a report, under a
// pseudo-terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "kelpo_support.hpp"

namespace {

using namespace std::chrono_literals;
using test::banner;
using test::FolderBuilder;
using test::TempDir;

bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// kelpo with a pseudo-terminal as standard output, and as standard input too
// unless told otherwise. The terminal does no output processing, so that
// what arrives is the tool's own bytes.
class TerminalRun {
public:
    TerminalRun(const test::fs::path& dir, const std::string& arg, bool keyboard = true)
    {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        termios settings;
        tcgetattr(slave_, &settings);
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(slave_, TCSANOW, &settings);
        tcgetattr(slave_, &before_);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            const int null = open("/dev/null", O_RDWR);
            dup2(keyboard ? slave_ : null, 0);
            dup2(slave_, 1);
            dup2(null, 2);
            if (chdir(dir.c_str()) != 0) _exit(126);
            ::signal(SIGPIPE, SIG_DFL);
            execl(KELPO_BINARY, KELPO_BINARY, arg.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalRun()
    {
        if (status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        close(slave_);
    }

    // Reads what the tool shows until `text` has appeared, or it ends.
    bool read_until(const std::string& text)
    {
        for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
            if (shown_.find(text) != std::string::npos) return true;
            if (!pump() && ended()) return shown_.find(text) != std::string::npos;
        }
        return false;
    }

    // Types `key` until the tool ends, once a second: a key that arrives
    // before it waits is rightly discarded, and one typed after it ended
    // would be the terminal's own echo.
    void type_until_ended(const std::string& key)
    {
        for (int tries = 0; !ended() && tries < 20; ++tries) {
            if (write(master_, key.data(), key.size()) < 0) break;
            for (auto until = std::chrono::steady_clock::now() + 1s;
                 !ended() && std::chrono::steady_clock::now() < until;) {
                pump();
            }
        }
        finish();
    }

    // Waits for the tool to end and takes the rest of what it shows.
    void finish()
    {
        for (auto deadline = std::chrono::steady_clock::now() + 20s;
             !ended() && std::chrono::steady_clock::now() < deadline;) {
            pump();
        }
        while (pump()) {
        }
    }

    bool ended()
    {
        if (status_ >= 0) return true;
        int status;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    void send(int number) const { kill(pid_, number); }
    const std::string& shown() const { return shown_; }
    int status() const { return status_; }
    bool settings_restored() const
    {
        termios after;
        tcgetattr(slave_, &after);
        return same_settings(before_, after);
    }

private:
    // Takes what is waiting on the terminal; false when nothing came.
    bool pump()
    {
        pollfd poll_fd{master_, POLLIN, 0};
        if (poll(&poll_fd, 1, 50) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        shown_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    termios before_{};
    std::string shown_;
};

const std::string prompt = "\r\nHit any key to return to system";

// What a terminal takes without acting on it: CR LF, printable ASCII, and
// well-formed UTF-8 that encodes no C1 control.
bool terminal_safe(const std::string& shown)
{
    for (std::size_t i = 0; i < shown.size();) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        if (byte == '\r') {
            if (i + 1 >= shown.size() || shown[i + 1] != '\n') return false;
            i += 2;
            continue;
        }
        if (byte == '\n' || (byte >= 32 && byte < 127)) {
            ++i;
            continue;
        }
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > shown.size()) return false;
        std::uint32_t code = byte & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(shown[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return false;
        if (code < 0xA0) return false;
        // Marks that reorder or break the text around them, private use and
        // noncharacters print nothing of their own.
        const bool bidirectional = (code >= 0x200E && code <= 0x200F) || (code >= 0x202A && code <= 0x202E) ||
                                   (code >= 0x2066 && code <= 0x2069);
        const bool separator = code == 0x2028 || code == 0x2029;
        const bool private_use = (code >= 0xE000 && code <= 0xF8FF) || code >= 0xF0000;
        const bool noncharacter = (code & 0xFFFE) == 0xFFFE || (code >= 0xFDD0 && code <= 0xFDEF);
        if (bidirectional || separator || private_use || noncharacter) return false;
        i += length;
    }
    return true;
}

TEST(Terminal, NoByteOfANameOrArgumentActsOnTheTerminal)
{
    if (test::windows) GTEST_SKIP() << test::no_terminal;
    TempDir dir;
    std::string argument = "Z";
    for (int byte = 1; byte < 256; ++byte) {
        if (std::string_view("\r*?/\\").find(static_cast<char>(byte)) == std::string_view::npos) {
            argument += static_cast<char>(byte);
        }
    }
    TerminalRun missing(dir.path(), argument, false);
    missing.finish();
    EXPECT_EQ(missing.status(), 1);
    EXPECT_TRUE(missing.shown().starts_with(banner + "Can't find Z"));
    EXPECT_TRUE(terminal_safe(missing.shown())) << missing.shown();

    // A refused name ends the run, so each has a run of its own after the
    // members whose names are taken.
    FolderBuilder taken;
    std::vector<std::string> refused;
    for (int byte = 1; byte < 256; ++byte) {
        const std::string name = std::string("N") + static_cast<char>(byte);
        const bool refused_name = byte < 32 || byte == 127 || std::string_view("*?:/\\").find(static_cast<char>(byte)) != std::string_view::npos;
        if (refused_name) {
            refused.push_back(name);
        } else {
            taken.member(name, "x");
        }
    }
    // Valid UTF-8 that would act on the terminal's text as it stands.
    for (const char* name : {"\u202eTXT.EXE", "A\u2028B", "A\uffffB", "\u200fA", "\u2066A", "\ue000A", "\U0010FFFD"}) {
        taken.member(name, "x");
    }
    test::write_file(dir / "f.tv1", taken.bytes());
    TerminalRun unpack(dir.path(), "f.tv1", false);
    unpack.finish();
    EXPECT_EQ(unpack.status(), 0);
    EXPECT_TRUE(terminal_safe(unpack.shown())) << unpack.shown();
    for (const std::string& name : refused) {
        test::write_file(dir / "f.tv1", FolderBuilder().member(name, "x").bytes());
        TerminalRun run(dir.path(), "f.tv1", false);
        run.finish();
        EXPECT_EQ(run.status(), 2);
        EXPECT_TRUE(terminal_safe(run.shown())) << run.shown();
    }
}

TEST(Terminal, NamesReachTheTerminalAsGlyphsNeverAsControls)
{
    if (test::windows) GTEST_SKIP() << test::no_terminal;
    TempDir dir;
    test::write_file(dir / "f.tv1", FolderBuilder()
                                        .member("caf\xc3\xa9", "1")
                                        .member("\xe9t\xe9", "2")
                                        .member("\xc2\x9b" "2J", "3")
                                        .member("\xff\x80", "4")
                                        .bytes());
    TerminalRun unpack(dir.path(), "f.tv1", false);
    unpack.finish();
    EXPECT_EQ(unpack.shown(), banner +
                                  "caf\xc3\xa9 written\r\n"
                                  "\u0398t\u0398 written\r\n"
                                  "\u252C\u00A22J written\r\n"
                                  "\u00A0\u00C7 written\r\n");
    EXPECT_EQ(unpack.status(), 0);

    TerminalRun missing(dir.path(), "\x1b[31mq\x07\x9b\r\n", false);
    missing.finish();
    EXPECT_EQ(missing.shown(), banner + "Can't find \u2190[31MQ\u2022\u00A2\r\n");
    EXPECT_EQ(missing.status(), 1);
}

TEST(Terminal, ReportWaitsForOneKeyWithoutEchoAndRestoresTheTerminal)
{
    if (test::windows) GTEST_SKIP() << test::no_terminal;
    TempDir dir;
    TerminalRun run(dir.path(), "c:orvimap.tv1");
    ASSERT_TRUE(run.read_until(prompt));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(run.ended()) << "the prompt did not wait";
    run.type_until_ended("k");
    EXPECT_EQ(run.shown(), banner + test::report("Device unavailable", "007B") + prompt + "\r\n");
    EXPECT_EQ(run.status(), 2);
    EXPECT_TRUE(run.settings_restored());
}

TEST(Terminal, NoPromptWithoutAKeyboard)
{
    if (test::windows) GTEST_SKIP() << test::no_terminal;
    TempDir dir;
    TerminalRun run(dir.path(), "c:orvimap.tv1", false);
    run.finish();
    EXPECT_EQ(run.shown(), banner + test::report("Device unavailable", "007B"));
    EXPECT_EQ(run.status(), 2);
}

TEST(Terminal, SignalDuringTheWaitRestoresTheTerminal)
{
    if (test::windows) GTEST_SKIP() << test::no_terminal;
    for (const int number : {SIGTERM, SIGHUP}) {
        TempDir dir;
        TerminalRun run(dir.path(), "c:orvimap.tv1");
        ASSERT_TRUE(run.read_until(prompt));
        std::this_thread::sleep_for(300ms);
        run.send(number);
        run.finish();
        EXPECT_EQ(run.status(), 128 + number);
        EXPECT_TRUE(run.settings_restored()) << number;
    }
}

}  // namespace
