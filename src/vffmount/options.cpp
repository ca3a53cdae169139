#include "vffmount/options.hpp"

#include <CLI/CLI.hpp>

namespace vffmount {
namespace {

constexpr std::string_view version_text = "vffmount " FOLDER_TOOLS_VERSION;

// The usage line in the form of the manual page.
class Formatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override
    {
        return "Usage: vffmount [OPTION]... FOLDER MOUNTPOINT\n";
    }
};

// What CLI11 did not take, in getopt's words as vff says them.
UsageError unexpected(const std::string& argument)
{
    if (argument.starts_with("--")) return {"unrecognized option '" + argument + "'"};
    if (argument.size() > 1 && argument.starts_with('-')) return {"invalid option -- '" + argument.substr(1, 1) + "'"};
    return {"'" + argument + "': one folder file and one mount point are named, no more"};
}

}  // namespace

std::variant<Options, Shown> parse_options(const std::vector<std::string>& arguments)
{
    Options options;
    CLI::App app{"Show a Tarnvolde folder file's members as the read-only files of a directory.", "vffmount"};
    app.footer("Unmount with: fusermount3 -u MOUNTPOINT\n"
               "Exit status: 0 when all was done exactly, 1 when done with a warning,\n"
               "2 on an error: a usage error, a mount refused, a folder file changed.");
    app.formatter(std::make_shared<Formatter>());
    app.get_formatter()->column_width(24);
    // Unknown options are told in the usual words, below, not CLI11's.
    app.allow_extras();
    app.set_help_flag("-h,--help", "Show this help and exit");
    app.set_version_flag("-V,--version", std::string(version_text), "Show the version and exit");
    app.add_flag("-f,--foreground", options.foreground, "Stay in the foreground until unmounted");
    app.add_option("-o", options.fuse_options, "FUSE's mount options (allow_other, ...); repeatable")
        ->type_name("OPT[,OPT]")
        ->take_all()
        ->expected(1)
        ->allow_extra_args(false);
    app.add_flag("-L,--lowercase", options.names.lowercase, "File names in lower case");
    app.add_flag("--raw-names", options.names.raw_names, "File names as the stored bytes, not as UTF-8");
    app.add_option("FOLDER", options.folder, "The folder file")->type_name("");
    app.add_option("MOUNTPOINT", options.mountpoint, "The directory it is shown in")->type_name("");

    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        std::string help = app.help();
        if (help.back() != '\n') help += '\n';
        return Shown{help};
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
    return options;
}

}  // namespace vffmount
