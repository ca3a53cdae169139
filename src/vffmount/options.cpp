/*
 * Turns the arguments into Options, or into a text to show in their place, and raises UsageError
 * for a command line it cannot take. CLI11 fills the fields of Options directly while it parses;
 * what it leaves over is then refused in this program's own words, and the operands are checked
 * for presence. Last, the collected -o lists are split, searched for the options that matter here,
 * and joined again for FUSE. Nothing is opened or looked up on disk, so a parsed path may still
 * lead nowhere.
 */
#include "vffmount/options.hpp"

#include <CLI/CLI.hpp>

#include "console/help.hpp"

namespace vffmount {
namespace {

constexpr std::string_view version_text = "vffmount " FOLDER_TOOLS_VERSION;

constexpr console::HelpText help_text{
    "Usage: vffmount [OPTION]... FOLDER MOUNTPOINT\n",
    "Examples:\n"
    "  vffmount orvimap.tv1 game    show its members as the files of game/\n"
    "  fusermount3 -u game          unmount it\n",
    "Exit status: 0 done, 1 done with warnings, 2 error (not mounted, or in the\n"
    "foreground a folder file changed while mounted).\n"};

// What CLI11 did not take, in getopt's words as vff says them.
UsageError unexpected(const std::string& argument)
{
    if (argument.starts_with("--")) return {"unrecognized option '" + argument + "'"};
    // Only the first letter is named: "-xy" gives "invalid option -- 'x'". A lone "-" has no
    // letter to name and is told as a surplus operand below.
    if (argument.size() > 1 && argument.starts_with('-')) return {"invalid option -- '" + argument.substr(1, 1) + "'"};
    return {"'" + argument + "': one folder file and one mount point are named, no more"};
}

// One -o list's options, as FUSE splits it: at commas, "\," a comma inside.
std::vector<std::string> split_list(const std::string& list)
{
    // Starts with one empty option, so that back() is valid from the first character; an empty
    // list therefore gives one empty option, not none.
    std::vector<std::string> split(1);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == '\\' && i + 1 < list.size()) {
            // The backslash stays with the character after it, because the pieces are joined again
            // for FUSE, which must still see the comma as escaped: "a\,b,c" gives "a\,b" and "c".
            split.back() += list.substr(i, 2);
            ++i;
        } else if (list[i] == ',') {
            split.emplace_back();
        } else {
            split.back() += list[i];
        }
    }
    return split;
}

// The files' owner and permissions are the folder file's: an option that
// would show others would hand out more than the folder file allows.
bool changes_owner_or_mode(std::string_view option)
{
    for (const std::string_view name : {"umask", "uid", "gid"}) {
        // Matches the bare name or the name with a value: "uid" and "uid=0" are caught, "uidx" is
        // not.
        if (option == name || option.starts_with(std::string(name) + "=")) return true;
    }
    return false;
}

// The -o options that vffmount takes itself are taken out of the lists
// handed on to FUSE, the rest kept as they were written.
void take_mount_options(Options& options)
{
    std::vector<std::string> handed_on;
    for (const std::string& list : options.fuse_options) {
        std::string kept;
        for (const std::string& option : split_list(list)) {
            if (changes_owner_or_mode(option)) {
                throw UsageError{"-o " + option +
                                 ": the files take the folder file's owner, group and read bits, no others"};
            }
            // Taken out here and kept as a flag alone, which the check of the mount point reads.
            if (option == "nonempty") {
                options.nonempty = true;
                continue;
            }
            // Noted but not taken out: FUSE needs it too, while the flag tells the rest of the
            // program that other users are let in.
            if (option == "allow_other") options.allow_other = true;
            if (!kept.empty()) kept += ',';
            kept += option;
        }
        // A list that held nothing but nonempty leaves no empty list behind, while
        // "nonempty,allow_other,ro" is handed on as "allow_other,ro".
        if (!kept.empty()) handed_on.push_back(kept);
    }
    options.fuse_options = std::move(handed_on);
}

}  // namespace

std::variant<Options, Shown> parse_options(const std::vector<std::string>& arguments)
{
    Options options;
    CLI::App app{"Show a Tarnvolde folder file's members as the read-only files of a directory, "
                 "until it is unmounted with fusermount3 -u MOUNTPOINT. Options may stand before or after the "
                 "operands; -- ends them.",
                 "vffmount"};
    app.formatter(std::make_shared<console::HelpFormatter>(help_text));
    // Unknown options are told in the usual words, below, not CLI11's.
    app.allow_extras();
    const std::string mount = "Mount";
    const std::string names = "Names";
    const std::string messages = "Messages";
    app.add_flag("-f,--foreground", options.foreground, "Stay in the foreground until unmounted")->group(mount);
    // Each -o takes exactly one argument, so in "-o ro FOLDER MOUNTPOINT" the operands are not
    // swallowed as further values; take_all gathers the values of repeated -o options in order.
    app.add_option("-o", options.fuse_options,
                   "FUSE's mount options (allow_other, ...); nonempty mounts over a directory that holds files; "
                   "repeatable")
        ->type_name("OPT[,OPT]")
        ->take_all()
        ->expected(1)
        ->allow_extra_args(false)
        ->group(mount);
    app.add_flag("-L,--lowercase", options.names.lowercase, "File names in lower case")->group(names);
    app.add_flag("--raw-names", options.names.raw_names, "File names as the stored bytes, not as UTF-8")
        ->group(names);
    app.set_help_flag("-h,--help", "Show this help and exit")->group(messages);
    app.set_version_flag("-V,--version", std::string(version_text), "Show the version and exit")->group(messages);
    // Neither operand is marked as required: a missing one is told below in this program's words.
    // The empty group keeps both out of the list of options in the help.
    app.add_option("FOLDER", options.folder)->group("");
    app.add_option("MOUNTPOINT", options.mountpoint)->group("");

    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // Help and version leave the parse as exceptions, before the operands are checked, so both
        // work with no folder file named.
        return Shown{app.help()};
    } catch (const CLI::CallForVersion&) {
        return Shown{std::string(version_text) + "\n"};
    } catch (const CLI::ParseError& error) {
        throw UsageError{error.what()};
    }
    for (const std::string& extra : app.remaining()) {
        if (extra != "--") throw unexpected(extra);
    }
    if (options.folder.empty()) throw UsageError{"no folder file named"};
    if (options.mountpoint.empty()) throw UsageError{"no mount point named"};
    // Comes after the checks of the operands: with an operand missing and a refused -o option, the
    // missing operand is the one told.
    take_mount_options(options);
    return options;
}

}  // namespace vffmount
