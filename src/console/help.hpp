#pragma once
// --help in the shape of the manual pages: GNU-style option names
// ("-d, --directory=DIR", "-o OPT"), the options in their groups, every line
// within 80 columns, the program's examples and closing lines at the end.
// Every program with CLI11's options says its help through it.

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

namespace console {

// What a program's help says around its options, each part ending in a
// newline; `examples` may be empty.
struct HelpText {
    std::string_view usage;
    std::string_view examples;
    std::string_view closing;
};

class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(HelpText text) : text_(text) {}

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_option(const CLI::Option* option, bool is_positional) const override;
    std::string make_option_name(const CLI::Option* option, bool is_positional) const override;

private:
    HelpText text_;
};

}  // namespace console
