#pragma once
// vff's --help in the shape of the manual page: GNU-style option names
// ("-d, --directory=DIR"), the options in their groups, every line within 80
// columns, examples and the exit statuses at the end.

#include <CLI/CLI.hpp>

#include <string>

namespace vff {

class HelpFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_option(const CLI::Option* option, bool is_positional) const override;
    std::string make_option_name(const CLI::Option* option, bool is_positional) const override;
};

}  // namespace vff
