#pragma once
// Every reader held to vff -l --json's account of a folder file, for the
// random tests and the fuzz targets: vff -t's problems, libvff's through
// 1.2's calls (their other entry, the 1.1 bits they give, which members it
// extracts and under what name), other readers' accounts (the Python
// package, the page's module), and the tree vff -d leaves, each file
// holding the member vff_find_output gives for its name.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "odd_folders.hpp"

namespace test::agreement {

struct Problem {
    std::string kind, severity, text;
    auto operator<=>(const Problem&) const = default;
};

// What one reader says of one member: its problems' kinds (and the whole
// problems, where the reader tells them), the name extraction writes it
// under, and its bytes as hex; none where it refuses.
struct View {
    std::set<std::string> kinds{};
    std::optional<std::vector<Problem>> problems{};
    std::optional<std::string> file_name{};
    std::optional<std::string> bytes{};
};

// A reader's account of a folder file: its members, or the refusal to open.
// `names_extracted_only`: the reader names only the files vff -d writes.
struct Account {
    std::string reader;
    std::optional<std::vector<View>> members;
    bool names_extracted_only = false;
};

// A reader script's accounts, one JSON object a line: {"members": [{
// "problems": [kind...] or [{kind, severity, text}...], "file_name",
// "bytes": hex}]} or {"error": ...}.
std::vector<Account> script_accounts(const std::string& reader, const std::string& output);

// The files of a directory, by name, their bytes as hex.
std::map<std::string, std::string> tree_of(const std::filesystem::path& dir);

// What vff said of a folder file, named `folder` on its command line.
struct VffSaid {
    std::string folder;
    std::string listed;  // vff -l --json's line
    std::string tested;  // vff -t's standard error
    std::string names;   // vff -l --names' standard output
    int names_status;
    std::map<std::string, std::string> tree;  // what vff -d --allow-overlap left
};

// Each disagreement over the folder file `bytes`, one line each.
std::vector<std::string> disagreements(const std::string& bytes, const VffSaid& vff, const std::vector<Account>& others);

}  // namespace test::agreement
