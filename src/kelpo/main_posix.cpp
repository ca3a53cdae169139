// The process around a run: arguments, standard descriptors, exit.

#include <string>

#include "console/console.hpp"
#include "kelpo/kelpo.hpp"

namespace {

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
    console::set_up_process();
    return kelpo::run(command_tail(argc, argv), fileio::Directory::current(), console::Console::standard_output());
}
