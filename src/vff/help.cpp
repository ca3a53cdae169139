#include "vff/help.hpp"

namespace vff {
namespace {

constexpr std::size_t screen_width = 80;
// Where descriptions start: room for the longest name, "      --hash=ALG[,ALG]",
// and two blanks.
constexpr std::size_t description_column = 24;

constexpr std::string_view usage =
    "Usage: vff [OPTION]... FOLDER...\n"
    "  or:  vff -u [--in-place] [OPTION]... FOLDER FILE...\n"
    "  or:  vff -c [-U] [-n] [OPTION]... FOLDER FILE...\n"
    "  or:  vff -r [-U] [OPTION]... FOLDER FILE...\n"
    "  or:  vff --delete [OPTION]... FOLDER PAT...\n"
    "  or:  vff --rename [--in-place] [OPTION]... FOLDER OLD NEW\n"
    "  or:  vff --compact [OPTION]... FOLDER\n"
    "  or:  vff --compare [--bytes] [OPTION]... FOLDER1 FOLDER2\n";

constexpr std::string_view examples =
    "Examples:\n"
    "  vff -l orvimap.tv1                     list the members\n"
    "  vff -F README.TXT -d work orvimap.tv1  extract one member into work/\n"
    "  vff -u orvimap.tv1 work/README.TXT     put it back, changed\n"
    "  vff -c new.tv1 work/*                  build a folder file from files\n";

// The same scheme in every mode; the manual's EXIT STATUS has the details.
constexpr std::string_view exit_statuses = "Exit status: 0 done, 1 done with warnings, 2 error.\n";

std::size_t columns(std::string_view text)
{
    // Continuation bytes of UTF-8 take no column of their own.
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// `text` broken at blanks into lines of at most `width` columns, each after
// `indent` blanks; a word longer than the room stands alone on its line.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t width)
{
    std::string out;
    std::string line;
    const auto end_line = [&] {
        out += std::string(indent, ' ') + line + '\n';
        line.clear();
    };
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t blank = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, blank - start);
        start = blank + 1;
        if (word.empty()) continue;
        if (!line.empty() && indent + columns(line) + 1 + columns(word) > width) end_line();
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) end_line();
    return out;
}

}  // namespace

std::string HelpFormatter::make_option_name(const CLI::Option* option, bool) const
{
    std::string name;
    for (const std::string& letter : option->get_snames()) name += "-" + letter + ", ";
    if (name.empty()) name = "    ";
    name += "--" + option->get_lnames().front();
    if (!option->get_type_name().empty()) name += "=" + option->get_type_name();
    return name;
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool is_positional) const
{
    const std::string name = "  " + make_option_name(option, is_positional);
    const std::string description = wrapped(option->get_description(), description_column, screen_width);
    if (name.size() + 2 > description_column) return name + "\n" + description;
    return name + description.substr(name.size());
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const
{
    std::string help = std::string(usage) + wrapped(app->get_description(), 0, screen_width);
    // The operands have no group: the usage lines show them.
    for (const std::string& group : app->get_groups()) {
        if (group.empty()) continue;
        help += "\n" + group + ":\n";
        const auto in_group = [&](const CLI::Option* option) { return option->get_group() == group; };
        for (const CLI::Option* option : app->get_options(in_group)) help += make_option(option, false);
    }
    return help + "\n" + std::string(examples) + "\n" + std::string(exit_statuses);
}

}  // namespace vff
