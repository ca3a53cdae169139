#include "console/help.hpp"

namespace console {
namespace {

constexpr std::size_t screen_width = 80;
// Where descriptions start: room for vff's longest name,
// "      --hash=ALG[,ALG]", and two blanks; a longer one stands on its own line.
constexpr std::size_t description_column = 24;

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
    const std::vector<std::string>& letters = option->get_snames();
    const std::vector<std::string>& words = option->get_lnames();
    const std::string& value = option->get_type_name();
    for (const std::string& letter : letters) name += "-" + letter + (words.empty() ? "" : ", ");
    // An option of a letter alone takes its value after a blank, as getopt's do.
    if (words.empty()) return value.empty() ? name : name + " " + value;
    if (name.empty()) name = "    ";
    name += "--" + words.front();
    if (!value.empty()) name += "=" + value;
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
    std::string help = std::string(text_.usage) + wrapped(app->get_description(), 0, screen_width);
    // The operands have no group: the usage lines show them.
    for (const std::string& group : app->get_groups()) {
        if (group.empty()) continue;
        help += "\n" + group + ":\n";
        const auto in_group = [&](const CLI::Option* option) { return option->get_group() == group; };
        for (const CLI::Option* option : app->get_options(in_group)) help += make_option(option, false);
    }
    if (!text_.examples.empty()) help += "\n" + std::string(text_.examples);
    return help + "\n" + std::string(text_.closing);
}

}  // namespace console
