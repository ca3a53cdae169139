#include "vff/habits.hpp"

#include <array>
#include <optional>

#include "file_source/file_source.hpp"
#include "folder/names.hpp"
#include "text/cp437.hpp"
#include "vff/folder_file.hpp"
#include "writer/plan.hpp"

namespace vff {
namespace {

struct Habit {
    std::string_view typed;
    std::string_view instead;
};

constexpr std::string_view extraction = "extraction is the default: vff FOLDER... (into a directory: -d DIR)";
constexpr std::string_view inspection = "vff -l FOLDER... lists the members, vff -t FOLDER... tests them";
constexpr std::string_view creation = "vff -c FOLDER FILE... builds a folder file";
constexpr std::string_view directory = "-d DIR names the directory to extract into (files there are replaced unless -n)";
constexpr std::string_view operand = "folder files are operands: vff FOLDER...";
constexpr std::string_view pipe = "-p writes the members' bytes to standard output";

// Options of tar, unzip, 7z and the like, by the option name alone.
constexpr std::array<Habit, 11> option_habits{{
    {"-x", extraction},
    {"-e", extraction},
    {"--extract", extraction},
    {"--get", extraction},
    {"-f", operand},
    {"--file", operand},
    {"-C", directory},
    {"-o", directory},
    {"--output", directory},
    {"-O", pipe},
    {"--to-stdout", pipe},
}};

// Command words of tar (without its dash) and 7z.
constexpr std::array<Habit, 17> command_habits{{
    {"x", extraction},
    {"e", extraction},
    {"xf", extraction},
    {"xvf", extraction},
    {"xzf", extraction},
    {"l", inspection},
    {"t", inspection},
    {"tf", inspection},
    {"tvf", inspection},
    {"a", creation},
    {"c", creation},
    {"cf", creation},
    {"cvf", creation},
    {"u", "vff -u FOLDER FILE... puts changed members back"},
    {"r", "vff -u FOLDER FILE... puts changed members back"},
    {"list", inspection},
    {"extract", extraction},
}};

template <std::size_t N>
std::string_view instead_of(const std::array<Habit, N>& habits, std::string_view typed)
{
    for (const Habit& habit : habits) {
        if (habit.typed == typed) return habit.instead;
    }
    return {};
}

// What an operand is: a folder file, or why it is none: empty where it opens
// but lacks the magic, as a damaged folder file does.
struct Looked {
    bool folder = false;
    std::string why_not = {};
};

Looked look_at(const std::string& name)
{
    try {
        fileio::File file = fileio::open_existing(fileio::Directory::current(), name, steps::tag(Stage::open_folder));
        file_source::FileSource source(file, steps::tag(Stage::folder_length));
        return {folder::Reader(source).has_magic(steps::tag(Stage::read_header))};
    } catch (const fileio::Error& error) {
        return {false, failed_stage(error.step) + ": " + error.what()};
    }
}

bool is_folder_file(const std::string& name)
{
    return look_at(name).folder;
}

// A word as the shell reads it back: quoted unless it holds only characters
// no shell treats specially.
std::string shell_word(std::string_view word)
{
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789._-+/:,@%=") == std::string_view::npos;
    if (plain) return std::string(word);
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The same run choosing members with -F: "extract" and "vff -F", or the
// listing's and the test's.
struct ModeWords {
    std::string_view verb;
    std::string_view command;
};

ModeWords mode_words(Mode mode)
{
    if (mode == Mode::list) return {"list", "vff -l -F "};
    if (mode == Mode::test) return {"test", "vff -t -F "};
    return {"extract", "vff -F "};
}

// The name a member is extracted under, as a FILE's base name names it.
std::string extracted_name(const survey::Member& member)
{
    return std::string(member.refused ? member.entry.name() : member.file_name());
}

void refuse_command_words(const Options& options)
{
    for (const std::string& name : options.names) {
        const std::string_view instead = instead_of(command_habits, name);
        if (instead.empty() || is_folder_file(name)) continue;
        throw UsageError{"'" + shown_argument(name) + "' is not a folder file, and vff takes no command word",
                         std::string(instead)};
    }
}

// The name an operand gives a member of the folder file, as a FILE's base
// name would; none where it names no member.
std::optional<std::string> member_named(const FolderFile& folder, const std::string& operand, bool raw_names)
{
    const auto stored = writer::stored_name(operand, raw_names).name;
    if (!stored) return std::nullopt;
    for (const survey::Member& member : folder.survey().members) {
        if (folder::equal_ignoring_ascii_case(extracted_name(member), *stored)) return stored;
    }
    return std::nullopt;
}

// unzip's `unzip FOLDER MEMBER` and `unzip FOLDER '*.DAT'`: the member would
// be written by the first operand, then read as a folder file, or every
// member written before the pattern is found to name no file. Any operand
// after a folder file that does not open stops the run before it starts;
// one before the first that names no member is told in its turn, as a
// mistyped first name is, and so is a file that opens without the magic (a
// damaged folder file, which -t of many is there to find).
void refuse_other_operands(const Options& options)
{
    std::vector<const std::string*> folders;
    std::vector<std::pair<const std::string*, std::string>> others;
    std::optional<std::size_t> first_after;  // in others
    for (const std::string& name : options.names) {
        Looked looked = look_at(name);
        if (looked.folder) {
            folders.push_back(&name);
            continue;
        }
        if (!folders.empty() && !first_after && !looked.why_not.empty()) first_after = others.size();
        others.emplace_back(&name, std::move(looked.why_not));
    }
    if (folders.empty() || others.empty()) return;
    const ModeWords words = mode_words(options.mode);
    for (const std::string* folder_name : folders) {
        try {
            const FolderFile folder(*folder_name);
            for (const auto& [other, why_not] : others) {
                const std::optional<std::string> member = member_named(folder, *other, options.raw_names);
                if (!member) continue;
                throw UsageError{shown_argument(*other) + ": not a folder file, but a member of " +
                                     shown_argument(*folder_name),
                                 "to " + std::string(words.verb) + " one member: " + std::string(words.command) +
                                     shell_word(text::from_cp437(*member)) + " " +
                                     shell_word(shown_argument(*folder_name))};
            }
        } catch (const fileio::Error&) {
            // Told when its turn comes.
        }
    }
    if (!first_after) return;
    const auto& [other, why_not] = others[*first_after];
    throw UsageError{shown_argument(*other) + ": not a folder file: " + why_not,
                     "to " + std::string(words.verb) + " the members it matches: " + std::string(words.command) +
                         shell_word(shown_argument(*other)) + " " + shell_word(shown_argument(*folders.front()))};
}

}  // namespace

UsageError unknown_option(std::string_view argument)
{
    if (argument.starts_with("--")) {
        return {"unrecognized option '" + shown_argument(argument) + "'",
                std::string(instead_of(option_habits, argument.substr(0, argument.find('='))))};
    }
    const std::string option(argument.substr(0, 2));
    return {"invalid option -- '" + shown_argument(option.substr(1)) + "'",
            std::string(instead_of(option_habits, option))};
}

void check_operands(const Options& options)
{
    if (options.compare) return;
    if (options.mode != Mode::extract && options.mode != Mode::list && options.mode != Mode::test) return;
    refuse_command_words(options);
    if (options.names.size() > 1) refuse_other_operands(options);
}

}  // namespace vff
