// The process around a run: arguments, standard streams, exit.

#include "console/stream.hpp"
#include "vff/run.hpp"

int main(int argc, char** argv)
{
    vff::set_up_process();
    return vff::run(std::vector<std::string>(argv + 1, argv + argc), console::Stream::standard_output(),
                    console::Stream::standard_error());
}
