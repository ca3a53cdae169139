#pragma once
// A model of every edit of a folder file, for the random tests and the fuzz
// targets: an edit of each kind, through vff's command line or libvff's
// writer, drawn at random over a folder file, and the one rule it is held
// to. Each member the edit does not name reads the same bytes after as
// before, as extraction gives them (zeros past the end); the named ones read
// what was asked; or the edit is refused, the exit status is 2 and the
// folder file is byte for byte as it was. The model says, too, where an edit
// must be done (a well-formed folder file and good names) and where it must
// be refused (a name no system takes, a name that is no member's).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odd_folders.hpp"

namespace test::model {

namespace fs = std::filesystem;

// A member as extraction gives it: its stored name (code page 437, to the
// first zero byte), and its bytes, none where extraction leaves it out (a
// byte kelpo refuses to seek to).
struct Member {
    std::string name;
    std::optional<std::string> bytes;
    bool operator==(const Member&) const = default;
};
using Members = std::vector<Member>;

// Every member in directory order; none where the file is no folder file
// or its directory runs past its end.
std::optional<Members> members_of(std::string_view folder_file);

// A FILE given to -c, -u or -r: its base name (UTF-8) and bytes.
struct Input {
    std::string name;
    std::string bytes;
};

// One call of a libvff writer sequence.
struct WriterCall {
    enum Kind { put, put_input, remove, rename, compact } kind;
    std::string name{};  // UTF-8
    std::string to{};    // rename's new name
    std::string bytes{};
};

struct Edit {
    enum Kind { create, update, update_in_place, add, remove, rename, rename_in_place, compact, writer } kind;
    bool upper_case = false;            // -U
    bool from_list = false;             // the FILEs through -T from a pipe
    std::vector<Input> inputs{};          // -c, -u, -r
    std::vector<std::string> patterns{};  // --delete
    std::string from{}, to{};             // --rename, UTF-8
    std::vector<WriterCall> calls{};      // libvff's writer
    bool creating = false;                // libvff's writer: vff_writer_new, not vff_writer_open
};

// An edit of a random kind over a folder file, naming its members (or names
// like theirs) most of the time.
Edit random_edit(Choices& choices, const std::string& folder_file);

// The edit as a line for a fault report: vff -r F.TV1 B.TXT(5 bytes)...
std::string described(const Edit& edit);

// vff's arguments for the edit of `folder` (not for Edit::writer), the FILEs
// being at input_paths[i]. With from_list, "-T" is followed by `list_path`,
// through which the runner must give list_text.
struct Command {
    std::vector<std::string> arguments;
    std::string list_text;
};
Command vff_command(const Edit& edit, const std::string& folder, const std::vector<std::string>& input_paths,
                    const std::string& list_path);

// What an edit left: its exit status (for libvff's writer: 0 for a commit,
// 2 for a refusal or an error), what it said, and the folder file's bytes,
// mapped (an edit may leave a sparse file of 2 GiB).
struct Outcome {
    int status = 2;
    std::string said{};
    std::string_view folder_file{};
    std::shared_ptr<const void> mapping{};
    std::vector<std::string> stray_files{};  // files beside the folder file that were not there before
};

// Runs vff with `arguments` in `directory`, giving it `standard_input`;
// returns its exit status and what it wrote to standard error.
using VffRun = std::function<std::pair<int, std::string>(const fs::path& directory, const std::vector<std::string>& arguments,
                                                          const std::string& standard_input)>;

// The edit on a folder file holding `before`, in an empty `scratch`
// directory: the folder file and each FILE in a directory of its own. With
// list_through_input, the list of -T is vff's standard input, a pipe, as
// /dev/stdin; otherwise a file.
Outcome apply(const Edit& edit, const std::string& before, const fs::path& scratch, const VffRun& run,
              bool list_through_input);

// Each way the outcome breaks the rule, one line each; none where it holds.
std::vector<std::string> violations(const std::string& before, const Edit& edit, const Outcome& outcome);

}  // namespace test::model
