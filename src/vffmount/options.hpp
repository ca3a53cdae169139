#pragma once
// What the command line asks of vffmount, parsed before anything is opened.

#include <string>
#include <variant>
#include <vector>

#include "vffmount/tree.hpp"

namespace vffmount {

struct Options {
    std::string folder;
    std::string mountpoint;
    bool foreground = false;
    std::vector<std::string> fuse_options;  // each -o's list, in order, for FUSE
    bool allow_other = false;               // one of them lets other users in
    bool nonempty = false;                  // -o nonempty: files at the mount point may be hidden
    NameOptions names;
};

// The usage or the version, for standard output.
struct Shown {
    std::string text;
};

// A command line that asks for nothing vffmount can do, said in one line.
struct UsageError {
    std::string message;
};

// `arguments` are the ones after the program's name.
std::variant<Options, Shown> parse_options(const std::vector<std::string>& arguments);

}  // namespace vffmount
