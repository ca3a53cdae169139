#include "vff/habits.hpp"

#include <array>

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

// Whether `name` opens and begins with the magic; any refusal on the way is
// a no.
bool is_folder_file(const std::string& name)
{
    try {
        fileio::File file = fileio::open_existing(fileio::Directory::current(), name, steps::tag(Stage::open_folder));
        file_source::FileSource source(file, steps::tag(Stage::folder_length));
        return folder::Reader(source).has_magic(steps::tag(Stage::read_header));
    } catch (const fileio::Error&) {
        return false;
    }
}

// The name a member is extracted under, as a FILE's base name names it.
std::string extracted_name(const survey::Member& member)
{
    return member.file.refused ? member.entry.name : member.file.name;
}

void refuse_command_words(const Options& options)
{
    for (const std::string& name : options.names) {
        const std::string_view instead = instead_of(command_habits, name);
        if (instead.empty() || is_folder_file(name)) continue;
        throw UsageError{"'" + shown_argument(name) + "' is no folder file, and vff takes no command word",
                         std::string(instead)};
    }
}

// unzip's `unzip FOLDER MEMBER`: the member would be written by the first
// operand, then read as a folder file.
void refuse_member_operands(const Options& options)
{
    std::vector<const std::string*> folders, others;
    for (const std::string& name : options.names) (is_folder_file(name) ? folders : others).push_back(&name);
    if (folders.empty() || others.empty()) return;
    for (const std::string* folder_name : folders) {
        try {
            const FolderFile folder(*folder_name);
            for (const std::string* other : others) {
                const auto stored = writer::stored_name(*other, options.raw_names).name;
                if (!stored) continue;
                for (const survey::Member& member : folder.survey().members) {
                    if (!folder::equal_ignoring_ascii_case(extracted_name(member), *stored)) continue;
                    throw UsageError{shown_argument(*other) + ": no folder file, but a member of " +
                                         shown_argument(*folder_name),
                                     "to extract one member: vff -F " + text::from_cp437(*stored) + " " +
                                         shown_argument(*folder_name)};
                }
            }
        } catch (const fileio::Error&) {
            // Told when its turn comes.
        }
    }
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
    if (options.mode != Mode::extract && options.mode != Mode::list && options.mode != Mode::test) return;
    refuse_command_words(options);
    if (options.names.size() > 1) refuse_member_operands(options);
}

}  // namespace vff
