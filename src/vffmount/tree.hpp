#pragma once
// The files of the mount: one for each member that extraction writes, under
// the name it writes it as, found by that name.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vff.h"
#include "vffmount/report.hpp"

namespace vffmount {

struct NameOptions {
    bool lowercase = false;
    bool raw_names = false;
};

struct ShownFile {
    std::string name;        // the file name's bytes
    std::uint32_t index;     // the member's, from 0
    std::uint32_t length;    // the data length, 0 for an empty member
};

class Tree {
public:
    // The first `entries` members of `folder`, of a folder file `length`
    // bytes long. Each member left out, and each hidden by a later one of its
    // name, is told to `report` once.
    Tree(const vff_folder* folder, std::uint32_t entries, std::int64_t length, NameOptions names, Report& report);
    // The names are looked up in place.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // In directory order.
    const std::vector<ShownFile>& files() const { return files_; }
    // The file of that name, or nullptr.
    const ShownFile* find(std::string_view name) const;
    std::size_t file_count() const { return files_.size(); }
    // Each file that a listing or a look-up may have shown the kernel.
    template <typename Visit>
    void for_each_built(Visit visit) const
    {
        for (const ShownFile& file : files_) visit(file);
    }

private:
    std::vector<ShownFile> files_;
    std::unordered_map<std::string_view, std::size_t> by_name_;
};

}  // namespace vffmount
