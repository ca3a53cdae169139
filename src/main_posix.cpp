// The process around a run: arguments, signals, standard descriptors, exit.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "kelpo.hpp"

namespace {

// A descriptor 0, 1 or 2 left closed by the caller would be handed to the
// first file the tool opens, and a message line would land in it.
void open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) _exit(127);
    }
}

// The platform hands over separate arguments; the tool was made for one
// command tail, which they form joined by single blanks.
std::string command_tail(int argc, char** argv)
{
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
}

}  // namespace

int main(int argc, char** argv)
{
    open_standard_descriptors();
    // A closed pipe loses a line, never the run; a file-size limit is a full
    // disk, reported as such.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    return kelpo::run(command_tail(argc, argv), fileio::Directory::current(),
                      report::Console::standard_output());
}
