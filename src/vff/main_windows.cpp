// The process around a run on Windows: the arguments as the system splits
// the wide command line, in UTF-8.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "console/stream.hpp"
#include "text/utf16.hpp"
#include "vff/run.hpp"

namespace {

std::vector<std::string> arguments()
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i) result.push_back(text::from_utf16(wide[i]));
    LocalFree(wide);
    return result;
}

}  // namespace

int main()
{
    vff::set_up_process();
    return vff::run(arguments(), console::Stream::standard_output(), console::Stream::standard_error());
}
