// The process around a run on Windows: the arguments as the system splits
// the wide command line, in UTF-8.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "console/stream.hpp"
#include "vff/run.hpp"

namespace {

std::string utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string bytes(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::vector<std::string> arguments()
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i) result.push_back(utf8(wide[i]));
    LocalFree(wide);
    return result;
}

}  // namespace

int main()
{
    vff::set_up_process();
    return vff::run(arguments(), console::Stream::standard_output(), console::Stream::standard_error());
}
