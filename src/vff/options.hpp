#pragma once
// What the command line asks of vff, parsed once before any file is touched.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vff {

// What vff does with each folder file named; the others write the first one
// named: create, update and add from the files named after it, remove
// (--delete) the members its patterns match, rename one member, compact it.
enum class Mode { extract, list, test, create, update, add, remove, rename, compact };

enum class When { automatic, always, never };

enum class Verbosity { quiet, normal, verbose };

enum class Algorithm { md5, sha1, sha256 };

struct Options {
    Mode mode = Mode::extract;
    std::vector<std::string> names;  // the operands: the folder files (create, update: FOLDER FILE...)
    std::vector<Algorithm> digests;
    bool json = false;
    // --compare, a mode of its own beside those: two folder files read, what
    // changed from the first to the second told; --bytes also byte for byte.
    bool compare = false;
    bool compare_bytes = false;
    std::optional<std::string> directory;
    std::vector<std::string> filters;
    std::vector<std::string> excludes;
    std::vector<std::string> files_from;  // -T: lists of FILEs, in order, "-" for standard input
    bool null_separated = false;
    bool names_only = false;  // -l --names
    bool pipe = false;
    bool lowercase = false;
    bool no_overwrite = false;
    bool raw_names = false;
    bool uppercase = false;
    unsigned jobs = 1;  // -j: large members worked on at once
    bool in_place = false;
    bool allow_overlap = false;
    bool no_wait = false;
    bool dry_run = false;  // a writing mode planned and told, nothing written
    Verbosity verbosity = Verbosity::normal;
    When progress = When::automatic;
    When color = When::automatic;
};

// The usage or the version, for standard output.
struct Shown {
    std::string text;
};

// A command line that asks for nothing vff can do: the message says why in
// one line; where the user's habit from another archiver is the likely cause,
// `instead` says in one more what vff does.
struct UsageError {
    std::string message;
    std::string instead = {};
};

// `arguments` are the ones after the program's name, as UTF-8.
std::variant<Options, Shown> parse_options(const std::vector<std::string>& arguments);

std::string_view algorithm_name(Algorithm algorithm);
// How many hexadecimal digits the algorithm's digest has.
std::size_t hex_digits(Algorithm algorithm);

}  // namespace vff
