// The process around a run: arguments, standard streams, exit.

#include "console/console.hpp"
#include "console/stream.hpp"
#include "vff/vff.hpp"

int main(int argc, char** argv)
{
    console::set_up_process();
    return vff::run(std::vector<std::string>(argv + 1, argv + argc), console::Stream::standard_output(),
                    console::Stream::standard_error());
}
