/*
 * Turns the argument list into Options, into a text to show for help or version, or into a
 * UsageError. Every option is declared to CLI11 first, most bound to a field of Options, some to a
 * string that is converted later, and some only counted. After the parse come the unknown options,
 * then the mode, then the rules on which options go together; the first rule broken is the one
 * told. --compare leaves this path early and has its own list of options it accepts. The digest
 * table used for parsing also gives other code the algorithms' names.
 */
#include "vff/options.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <thread>

#include "vff/habits.hpp"
#include "console/help.hpp"

namespace vff {
namespace {

// Two literals joined by the compiler, so FOLDER_TOOLS_VERSION must be a string literal.
constexpr std::string_view version_text = "vff " FOLDER_TOOLS_VERSION;

// The same scheme in every mode; the manual's EXIT STATUS has the details.
constexpr console::HelpText help_text{
    "Usage: vff [OPTION]... FOLDER...\n"
    "  or:  vff -u [--in-place] [OPTION]... FOLDER FILE...\n"
    "  or:  vff -c [-U] [-n] [OPTION]... FOLDER FILE...\n"
    "  or:  vff -r [-U] [OPTION]... FOLDER FILE...\n"
    "  or:  vff --delete [OPTION]... FOLDER PAT...\n"
    "  or:  vff --rename [--in-place] [OPTION]... FOLDER OLD NEW\n"
    "  or:  vff --compact [OPTION]... FOLDER\n"
    "  or:  vff --compare [--bytes] [OPTION]... FOLDER1 FOLDER2\n",
    "Examples:\n"
    "  vff -l orvimap.tv1                     list the members\n"
    "  vff -F README.TXT -d work orvimap.tv1  extract one member into work/\n"
    "  vff -u orvimap.tv1 work/README.TXT     put it back, changed\n"
    "  vff -c new.tv1 work/*                  build a folder file from files\n",
    "Exit status: 0 done, 1 done with warnings, 2 error.\n"};

// Read in both directions: algorithm_named goes from the name to the value, algorithm_name from
// the value to the name. A new algorithm also needs its case in hex_digits and its name in the
// message of algorithm_named.
constexpr std::array<std::pair<std::string_view, Algorithm>, 3> algorithms{{
    {"md5", Algorithm::md5},
    {"sha1", Algorithm::sha1},
    {"sha256", Algorithm::sha256},
}};

// Matches the three words exactly, case included. The option's name is passed in only for the
// message, as --progress and --color share this.
When when_named(const std::string& option, const std::string& value)
{
    if (value == "auto") return When::automatic;
    if (value == "always") return When::always;
    if (value == "never") return When::never;
    throw UsageError{option + ": '" + value + "' is not one of auto, always, never"};
}

Algorithm algorithm_named(const std::string& name)
{
    for (const auto& [known, algorithm] : algorithms) {
        if (name == known) return algorithm;
    }
    throw UsageError{"unknown digest '" + name + "' (md5, sha1 or sha256)"};
}

// Keeps the order of first mention and drops repeats: "sha256,md5,sha256" gives sha256, md5. An
// empty piece, as in "md5,", is looked up like any other and refused as an unknown digest, so the
// result has at least one entry.
std::vector<Algorithm> parse_digests(const std::string& list)
{
    std::vector<Algorithm> chosen;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // At the last piece comma is npos, and the count is then so large that substr takes the
        // rest of the list.
        const Algorithm algorithm = algorithm_named(list.substr(start, comma - start));
        if (std::find(chosen.begin(), chosen.end(), algorithm) == chosen.end()) chosen.push_back(algorithm);
        if (comma == std::string::npos) return chosen;
        start = comma + 1;
    }
}

// The modes exclude each other; each is one flag here and one case in the
// dispatch of vff.cpp.
struct ModeFlag {
    // Short and long form in CLI11's own notation, handed to add_flag as it stands.
    const char* names;
    const char* help;
    Mode mode;
};

// The order here is the order the flags are added in, and also the order in which two clashing
// modes are named. Extraction has no entry because it is what runs without a mode flag, and
// --compare is handled apart from the Mode values.
constexpr std::array<ModeFlag, 8> mode_flags{{
    {"-l,--list", "List the members instead of extracting them", Mode::list},
    {"-t,--test", "Read every member as extraction would, write nothing, report every problem", Mode::test},
    {"-c,--create", "Make FOLDER from the FILEs, in the order given", Mode::create},
    {"-u,--update", "Put each FILE back over the member of FOLDER of its name", Mode::update},
    {"-r,--add", "Add each FILE after the last member of FOLDER, or put it over the member of its name", Mode::add},
    {"--delete", "Remove the members of FOLDER whose names match the PATs after it", Mode::remove},
    {"--rename", "Rename member OLD of FOLDER to NEW", Mode::rename},
    {"--compact", "Rewrite FOLDER without the bytes no member reads", Mode::compact},
}};

// The options --compare takes besides itself and the operands.
constexpr std::array<std::string_view, 8> compare_options{
    "--bytes", "--json", "--quiet", "--verbose", "--progress", "--color", "--help", "--version"};

bool takes_files(Mode mode)
{
    return mode == Mode::create || mode == Mode::update || mode == Mode::add;
}

// How many operands each writing mode takes besides FOLDER.
void check_operand_counts(const Options& options)
{
    // Without FOLDER this would wrap round to a huge number; check_combinations refuses an empty
    // list before it calls here.
    const std::size_t after = options.names.size() - 1;
    // A -T list stands in for FILE operands. Only its presence is tested, not whether it names
    // anything.
    if (takes_files(options.mode) && after == 0 && options.files_from.empty()) {
        throw UsageError{"no FILE given to put into the folder file"};
    }
    if (options.mode == Mode::remove && after == 0) throw UsageError{"--delete needs a PAT naming the members to remove"};
    // Exactly three operands in all: FOLDER, OLD and NEW.
    if (options.mode == Mode::rename && after != 2) throw UsageError{"--rename takes FOLDER OLD NEW"};
    if (options.mode == Mode::compact && after != 0) throw UsageError{"--compact takes one FOLDER"};
}

// The options the new modes bring, each where it makes sense.
void check_lists(const Options& options)
{
    if (!options.files_from.empty() && !takes_files(options.mode)) {
        throw UsageError{"--files-from only applies to --create, --update and --add"};
    }
    // --null describes either names read through -T or names written by --names, so one of the two
    // must be there.
    if (options.null_separated && options.files_from.empty() && !options.names_only) {
        throw UsageError{"--null needs --files-from or --names"};
    }
    if (options.names_only && options.mode != Mode::list) throw UsageError{"--names needs --list"};
    if (options.names_only && options.json) throw UsageError{"--names and --json exclude each other"};
    if (options.names_only && !options.digests.empty()) throw UsageError{"--names and --hash exclude each other"};
    // Named by the modes that refuse --exclude, so listing, testing, extraction, --create, --add
    // and --delete all accept it.
    const bool excluding = options.mode != Mode::update && options.mode != Mode::rename && options.mode != Mode::compact;
    if (!options.excludes.empty() && !excluding) {
        throw UsageError{"--exclude does not apply to --update, --rename and --compact"};
    }
}

// Which options go together, each refusal with a message of its own.
void check_combinations(const Options& options, bool digests_given)
{
    // Extraction is neither inspecting nor writing, in the sense used here: writing means a mode
    // that works on the folder file itself. The checks below lean on this three-way split.
    const bool inspecting = options.mode == Mode::list || options.mode == Mode::test;
    const bool writing = !inspecting && options.mode != Mode::extract;
    // Must come before check_operand_counts, which subtracts one from the number of operands.
    if (options.names.empty()) throw UsageError{"no folder file given"};
    check_operand_counts(options);
    if (writing && !options.filters.empty()) throw UsageError{"--filter does not apply to the writing modes"};
    if (options.uppercase && options.mode != Mode::create && options.mode != Mode::add) {
        throw UsageError{"--uppercase only applies to --create and --add"};
    }
    check_lists(options);
    if (options.no_wait && !writing) throw UsageError{"--no-wait only applies to the writing modes"};
    if (options.dry_run && !writing) throw UsageError{"--dry-run only applies to the writing modes"};
    if (options.in_place && options.mode != Mode::update && options.mode != Mode::rename) {
        throw UsageError{"--in-place only applies to --update and --rename"};
    }
    if (digests_given && !inspecting) throw UsageError{"--hash needs --list or --test"};
    if (options.json && !inspecting) throw UsageError{"--json needs --list, --test or --compare"};
    // No mode needs testing here: with --compare given, parse_options has already returned, so
    // --bytes at this point always lacks it.
    if (options.compare_bytes) throw UsageError{"--bytes needs --compare"};
    // Outside extraction the option needs --hash. As --hash itself was just refused for the
    // writing modes, that leaves --list and --test with digests.
    if (options.allow_overlap && options.mode != Mode::extract && !digests_given) {
        throw UsageError{"--allow-overlap only applies to extraction and --hash"};
    }
    // Everything in this block belongs to extraction, with two exceptions that other modes share:
    // --no-overwrite with --create, and --raw-names with --names or the modes that take FILEs.
    if (options.mode != Mode::extract) {
        if (options.directory) throw UsageError{"--directory only applies to extraction"};
        if (options.pipe) throw UsageError{"--pipe only applies to extraction"};
        if (options.lowercase) throw UsageError{"--lowercase only applies to extraction"};
        if (options.no_overwrite && options.mode != Mode::create) {
            throw UsageError{"--no-overwrite only applies to extraction and --create"};
        }
        if (options.raw_names && !options.names_only && !takes_files(options.mode)) {
            throw UsageError{"--raw-names only applies to extraction, --names, --create, --update and --add"};
        }
    }
    // By now --pipe implies extraction, so these two only weigh it against the other extraction
    // options.
    if (options.pipe && options.directory) throw UsageError{"--pipe writes to standard output, not a --directory"};
    if (options.pipe && options.no_overwrite) throw UsageError{"--pipe writes no file for --no-overwrite to keep"};
}

// --compare reads its two operands and takes only a few options.
void check_compare(const CLI::App& app, Options& options)
{
    options.compare = true;
    // Asks CLI11 what was given instead of looking at the fields of Options, because a field such
    // as jobs holds a value even when nobody set it. Operands have no long name and are passed
    // over. The message uses the long form: -j 4 is refused as --jobs.
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() == 0 || option->get_lnames().empty() || option->get_name() == "--compare") continue;
        const std::string name = "--" + option->get_lnames().front();
        if (std::find(compare_options.begin(), compare_options.end(), name) == compare_options.end()) {
            throw UsageError{name + " does not apply to --compare"};
        }
    }
    if (options.names.size() != 2) throw UsageError{"--compare takes FOLDER1 FOLDER2"};
}

// The options in the groups of the help; the order within a group is the
// help's.
void add_options(CLI::App& app, Options& options, std::string& digests, std::string& progress, std::string& color)
{
    const std::string modes = "Modes", members = "Choosing members", output = "Where output goes",
                      messages = "Messages";
    // Without allow_extra_args(false), an option that fills a list would go on taking the words
    // after its value, and the operands with them. This way each -T takes one LIST, and a repeated
    // -T adds another.
    app.add_option("-T,--files-from", options.files_from,
                   "With -c, -u or -r: the FILEs named in LIST too, one a line, after the others (- reads standard input); "
                   "several lists are read in turn")
        ->type_name("LIST")
        ->allow_extra_args(false)
        ->group(modes);
    app.add_flag("--null", options.null_separated, "With -T or --names: each name ends with a NUL, not a new line")
        ->group(modes);
    app.add_flag("--names", options.names_only,
                 "With -l: only the members' names, one a line in directory order, as extraction names the files")
        ->group(modes);
    app.add_flag("--no-wait", options.no_wait, "With a writing mode: fail at once where another run is writing FOLDER")
        ->group(modes);
    app.add_flag("--dry-run", options.dry_run,
                 "With a writing mode: say what it would do to each member and how many bytes it would write, and "
                 "change nothing")
        ->group(modes);
    app.add_flag("-U,--uppercase", options.uppercase, "With -c or -r: store the names upper-cased, as the game's folder files do")
        ->group(modes);
    app.add_flag("--in-place", options.in_place,
                 "With -u: append to FOLDER where it lies instead of writing it anew; with --rename: write the name "
                 "where it lies")
        ->group(modes);
    // hardware_concurrency may return 0 when the number is unknown, which becomes 1 here; 128
    // cores become 64. Set before the parse, so that a given -j replaces it.
    options.jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 64u);
    app.add_option("-j,--jobs", options.jobs,
                   "Work on N large members at once with --hash and extraction (default: the number of cores)")
        ->type_name("N")
        ->check(CLI::Range(1u, 64u).description(""))
        ->group(modes);
    app.add_option("--hash", digests,
                   "With -l or -t: each member's digest (md5, sha1, sha256; several joined by ',')")
        ->type_name("ALG[,ALG]")
        ->group(modes);
    app.add_flag("--json", options.json,
                 "With -l or -t: JSON Lines, one object a line for each folder file (read them with jq, or "
                 "json.loads each line); the top-level length is the folder file's, a member's is its data length; "
                 "with --compare, one object a line for each change and one for the whole")
        ->group(modes);
    app.add_flag("--bytes", options.compare_bytes,
                 "With --compare: the files byte for byte as well, and where they first differ")
        ->group(modes);
    // One value for each -F, so in "-F A B" the B is an operand; take_all keeps the values of
    // every repetition.
    app.add_option("-F,--filter", options.filters,
                   "Only members whose name matches PAT (*, ?, [...], case ignored); repeatable")
        ->type_name("PAT")
        ->take_all()
        ->expected(1)
        ->allow_extra_args(false)
        ->group(members);
    app.add_option("--exclude", options.excludes,
                   "Leave out the members whose name matches PAT (with -c and -r: the FILEs whose base name does); repeatable")
        ->type_name("PAT")
        ->take_all()
        ->expected(1)
        ->allow_extra_args(false)
        ->group(members);
    app.add_option("-d,--directory", options.directory, "Extract into DIR, made with its parents when missing")
        ->type_name("DIR")
        ->group(output);
    app.add_flag("-p,--pipe", options.pipe, "Write the members' bytes to standard output, nothing else")->group(output);
    app.add_flag("-L,--lowercase", options.lowercase, "Write file names in lower case")->group(output);
    app.add_flag("-n,--no-overwrite", options.no_overwrite, "Leave existing files alone")->group(output);
    app.add_flag("--raw-names", options.raw_names, "File names are the stored bytes, not UTF-8 (extraction, --names, -c, -u, -r)")
        ->group(output);
    app.add_flag("--allow-overlap", options.allow_overlap,
                 "Extract or hash even where shared data or zeros past the end pass the limits")
        ->group(output);
    // Bound to no variable: parse_options counts these two flags and turns them into the
    // verbosity.
    app.add_flag("-q,--quiet")->description("Only errors")->group(messages);
    app.add_flag("-v,--verbose")->description("More about each member")->group(messages);
    app.add_option("--progress", progress, "A progress bar on standard error (auto, always, never)")
        ->type_name("WHEN")
        ->group(messages);
    app.add_option("--color", color, "Colour warnings and errors (auto, always, never)")
        ->type_name("WHEN")
        ->group(messages);
    app.set_help_flag("-h,--help", "Show this help and exit")->group(messages);
    app.set_version_flag("-V,--version", std::string(version_text), "Show the version and exit")->group(messages);
    // Takes the operands, whatever each of them means in the mode. The empty group keeps it out of
    // the help's option list.
    app.add_option("FOLDER", options.names)->group("");
}

}  // namespace

// Gives an empty name for a value the table does not hold.
std::string_view algorithm_name(Algorithm algorithm)
{
    for (const auto& [name, known] : algorithms) {
        if (known == algorithm) return name;
    }
    return {};
}

// Two digits for each byte of the digest: the 16 bytes of MD5 make 32. The listing also sizes its
// digest columns by this, so it must agree with the length of the digest text.
std::size_t hex_digits(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::md5: return 32;
    case Algorithm::sha1: return 40;
    case Algorithm::sha256: return 64;
    }
    return 0;
}


// Returns Shown when help or version was asked for, and Options when there is something to run;
// anything wrong with the arguments is thrown as UsageError. Help and version end the parse, so
// none of the checks after it apply to them.
std::variant<Options, Shown> parse_options(const std::vector<std::string>& arguments)
{
    Options options;
    CLI::App app{"List, test and extract the members of Tarnvolde folder files; put members back, build new ones. "
                 "Without -l or -t, vff extracts every member (or each one that -F selects). Options may stand "
                 "before or after the operands; -- ends them.",
                 "vff"};
    app.formatter(std::make_shared<console::HelpFormatter>(help_text));
    // Unknown options are told in the usual words, below, not CLI11's.
    app.allow_extras();

    // Keeps the option behind each mode, so that its count and name can be read after the parse.
    // The pointers belong to app and are good only as long as it lives.
    std::map<Mode, CLI::Option*> mode_options;
    for (const ModeFlag& flag : mode_flags) {
        mode_options[flag.mode] = app.add_flag(flag.names)->description(flag.help)->group("Modes");
    }
    CLI::Option* compare = app.add_flag("--compare")
                               ->description("Tell which members FOLDER2 adds, removes, changes, renames or moves "
                                             "from FOLDER1 (exit 1 when they differ)")
                               ->group("Modes");
    std::string digests;
    // These defaults go through when_named like a given word, so an absent option needs no case of
    // its own.
    std::string progress = "auto";
    std::string color = "auto";
    add_options(app, options, digests, progress, color);

    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        // Help and version leave the parse as exceptions that derive from ParseError, so their
        // handlers must stand before the general one, or both would end as usage errors.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return Shown{app.help()};
    } catch (const CLI::CallForVersion&) {
        return Shown{std::string(version_text) + "\n"};
    } catch (const CLI::ParseError& error) {
        throw UsageError{error.what()};
    }
    // What CLI11 did not recognise ends up here because of allow_extras. The "--" that ends the
    // options may be among it and is no mistake; the first of the others stops the run.
    for (const std::string& extra : app.remaining()) {
        if (extra != "--") throw unknown_option(extra);
    }

    // Holds the name of the mode found so far, --compare included, so a second one can be refused
    // with both names: -l with -t gives "--list and --test exclude each other". The same flag
    // given twice is one mode. With no mode flag, options.mode keeps its default.
    std::string modes_given = compare->count() > 0 ? "--compare" : "";
    for (const ModeFlag& flag : mode_flags) {
        if (mode_options[flag.mode]->count() == 0) continue;
        if (!modes_given.empty()) throw UsageError{modes_given + " and " + mode_options[flag.mode]->get_name() + " exclude each other"};
        modes_given = mode_options[flag.mode]->get_name();
        options.mode = flag.mode;
    }
    options.progress = when_named("--progress", progress);
    options.color = when_named("--color", color);
    const bool quiet = app.count("--quiet") > 0, verbose = app.count("--verbose") > 0;
    if (quiet && verbose) throw UsageError{"--quiet and --verbose exclude each other"};
    if (quiet) options.verbosity = Verbosity::quiet;
    if (verbose) options.verbosity = Verbosity::verbose;
    // Returns before check_combinations, whose rules go by options.mode; --compare does not set
    // that field, and would be judged as if it were the default mode.
    if (compare->count() > 0) {
        check_compare(app, options);
        return options;
    }
    // Only when given: parse_digests would refuse the empty string of an absent --hash as an
    // unknown digest.
    if (app.count("--hash") > 0) options.digests = parse_digests(digests);
    check_combinations(options, app.count("--hash") > 0);
    const bool inspecting_or_extracting = options.mode == Mode::list || options.mode == Mode::test || options.mode == Mode::extract;
    // Tests the count, not options.jobs, which always holds a number because of its default.
    if (app.count("--jobs") > 0 && !inspecting_or_extracting) throw UsageError{"--jobs does not apply to the writing modes"};
    return options;
}

}  // namespace vff
