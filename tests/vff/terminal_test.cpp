// vff with a pseudo-terminal as standard output and standard error: colour
// and the progress bar where a terminal asks for them, and never a control
// code from a name.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "vff_support.hpp"

namespace {

using namespace test;

// Starts vff on a pseudo-terminal and compares the bytes that the terminal receives, control codes
// included. on_terminal forks the child, collects its output until the terminal closes, then reaps
// it and returns text and status together as a Shown. Standard output and standard error share the
// one terminal, so their lines arrive mixed in the order written. The last test uses pipes
// instead, through expect_run, because control bytes must be replaced there too.
struct Shown {
    std::string text;  // standard output and standard error as the terminal got them
    int status;
};

// Runs vff in `dir` on a terminal that does no output processing, with
// NO_COLOR and TERM unset but for `environment`.
Shown on_terminal(const fs::path& dir, const std::vector<std::string>& args, const std::vector<std::string>& environment = {})
{
    int master = -1;
    termios raw{};
    // Raw mode turns output processing off; otherwise the terminal would turn "\n" into "\r\n" and
    // the exact comparisons would fail.
    cfmakeraw(&raw);
    const pid_t child = forkpty(&master, nullptr, &raw, nullptr);
    if (child < 0) throw std::runtime_error("forkpty");
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        unsetenv("NO_COLOR");
        // TERM starts as xterm, whatever the caller's is, and the settings in `environment` come
        // after it so that a case can replace it.
        setenv("TERM", "xterm", 1);
        // putenv keeps the pointer and makes no copy; the strings outlive the call because the
        // child goes on to execv or _exit within this function.
        for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv{const_cast<char*>(VFF_BINARY)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(VFF_BINARY, argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stream buffers that the
        // child copied from the test program.
        _exit(127);
    }
    Shown shown{{}, -1};
    char buffer[4096];
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        // The 20 seconds limit one wait for output, not the whole run: they start again after each
        // read.
        if (poll(&fd, 1, 20000) <= 0) break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has gone
        shown.text.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    // Comes after the reading, since a child that fills the terminal's buffer would block and
    // never exit, and before close, which would hang up the terminal under a running child.
    waitpid(child, &status, 0);
    close(master);
    // A death by signal is shown as a shell shows it: signal 11 gives 139, which no expected
    // status matches.
    shown.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return shown;
}

const std::string plain_error = "vff: n.tv1: error: not a folder file: it does not begin with \"Velkrune File Folder\"\n";
const std::string coloured_error =
    "vff: n.tv1: \033[1;31merror:\033[0m not a folder file: it does not begin with \"Velkrune File Folder\"\n";

TEST(Terminal, ColourOnATerminalUnlessNoColorOrADumbTerminalSaysNo)
{
    if (windows) GTEST_SKIP() << no_terminal;
    // An empty NO_COLOR counts as unset, and --color outranks the environment: "always" colours
    // even on a dumb terminal.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::string shown;
    } cases[] = {
        {{"n.tv1"}, {}, coloured_error},
        {{"n.tv1"}, {"NO_COLOR=1"}, plain_error},
        {{"n.tv1"}, {"NO_COLOR="}, coloured_error},
        {{"n.tv1"}, {"TERM=dumb"}, plain_error},
        {{"--color=never", "n.tv1"}, {}, plain_error},
        {{"--color=always", "n.tv1"}, {"TERM=dumb"}, coloured_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.environment));
        TempDir dir;
        write_file(dir / "n.tv1", "not a folder file");
        const Shown shown = on_terminal(dir.path(), c.args, c.environment);
        EXPECT_EQ(shown.text, c.shown);
        EXPECT_EQ(shown.status, 2);
    }
}

TEST(Terminal, NoBarForShortWorkAndABarThatClearsItselfWhenAskedFor)
{
    if (windows) GTEST_SKIP() << no_terminal;
    TempDir dir;
    write_file(dir / "f.tv1", FolderBuilder().member("A.DAT", "0123456789").bytes());
    const Shown quick = on_terminal(dir.path(), {"-tq", "f.tv1"});
    EXPECT_EQ(quick.text, "");
    // The same work as above, so the bar can only come from the option; -q does not suppress it.
    const Shown asked = on_terminal(dir.path(), {"-tq", "--progress=always", "f.tv1"});
    EXPECT_TRUE(asked.text.starts_with("\r[")) << asked.text;
    // The search stops after the comma and space, leaving what follows on the bar unchecked.
    EXPECT_NE(asked.text.find("\r[####################] 100% 10 B / 10 B, 1/1 members, "), std::string::npos) << asked.text;
    // The bar takes itself away: the last thing shown clears the line.
    EXPECT_TRUE(asked.text.ends_with("\r\033[K")) << asked.text;
    EXPECT_EQ(asked.status, 0);
}

// No -v is given: the terminal alone brings the line on checksums, which a pipe gets only with -v.
TEST(Terminal, ThePersonAtATerminalIsToldWhatNoProblemsMeans)
{
    if (windows) GTEST_SKIP() << no_terminal;
    TempDir dir;
    write_file(dir / "f.tv1", FolderBuilder().member("A.DAT", "0123456789").bytes());
    const Shown shown = on_terminal(dir.path(), {"-t", "f.tv1"});
    EXPECT_EQ(shown.text, "A.DAT: ok\nf.tv1: 1 member, 10 bytes: no problems\n" + checksum_line);
    EXPECT_EQ(shown.status, 0);
}

TEST(Terminal, NamesReachTheTerminalAsGlyphs)
{
    if (windows) GTEST_SKIP() << no_terminal;
    TempDir dir;
    // Unchanged, these bytes would set the window title (ESC ]0; to BEL) and start a control
    // sequence (0x9B). They must come out as the code page 437 glyphs: an arrow, a bullet and a
    // cent sign.
    write_file(dir / "f.tv1", FolderBuilder().member("\x1b]0;X\x07\x9b", "x").bytes());
    const Shown shown = on_terminal(dir.path(), {"-t", "--color=never", "f.tv1"});
    EXPECT_EQ(shown.text, "vff: f.tv1: \u2190]0;X\u2022\u00a2: error: the name holds a control byte\n"
                          "\u2190]0;X\u2022\u00a2: 1 error\n"
                          "f.tv1: 1 member, 1 byte: 1 error\n");
}

// The FILE arguments a message quotes inside its text are outside text too,
// wherever they stand in the line; 0x9B is a terminal's one-byte CSI.
TEST(Terminal, ArgumentsInsideMessagesReachStandardErrorAsGlyphs)
{
    if (windows) GTEST_SKIP() << "Windows refuses control characters in file names";
    const std::string folder = FolderBuilder().member("A.DAT", "a").bytes();
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-c", "n.tv1", "d\x1b[2J"},
         "vff: n.tv1: d\u2190[2J: error: is a directory: name the files in it, as the shell's d\u2190[2J/* does\n"},
        {{"-c", "n.tv1", "x\x9b/A.DAT", "y/a.dat"},
         "vff: n.tv1: y/a.dat: error: the same name as x\u00a2/A.DAT (ignoring case, as DOS does)\n"},
        {{"-u", "f.tv1", "x\x9b/A.DAT", "y/A.DAT"},
         "vff: f.tv1: y/A.DAT: error: names the same member as x\u00a2/A.DAT, entry 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TempDir dir;
        write_file(dir / "f.tv1", folder);
        fs::create_directories(dir / "d\x1b[2J");
        fs::create_directories(dir / "x\x9b");
        fs::create_directories(dir / "y");
        write_file(dir / "x\x9b" / "A.DAT", "x");
        // Two files whose names differ only in case, for different cases: a.dat clashes with x's
        // A.DAT under -c, and A.DAT names the same member under -u.
        write_file(dir / "y" / "a.dat", "y");
        write_file(dir / "y" / "A.DAT", "y");
        expect_run(dir.path(), c.args, {"", c.err, 2});
    }
}

}  // namespace
