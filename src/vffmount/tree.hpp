#pragma once
// The files of the mount: one for each member that extraction writes, under
// the name it writes it as, found by that name. What is wrong with the
// members is the survey's, told through libvff when the mount is made; the
// names and the table that finds them are made on first use, so that a
// mount of many members is made without them.

#include <cstdint>
#include <mutex>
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
    // The members of `folder`. Each problem of the folder file and of its
    // members that extraction tells is told to `report` now.
    Tree(const vff_folder* folder, NameOptions names, Report& report);
    // The names are looked up in place.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // In directory order.
    const std::vector<ShownFile>& files() const;
    // The file of that name, or nullptr.
    const ShownFile* find(std::string_view name) const;
    std::size_t file_count() const { return files().size(); }
    // Each file that a listing or a look-up may have shown the kernel: none
    // before the names are made.
    template <typename Visit>
    void for_each_built(Visit visit) const
    {
        if (!built()) return;
        for (const ShownFile& file : files_) visit(file);
    }

private:
    void build() const;
    bool built() const;

    const vff_folder* folder_;
    NameOptions names_;
    mutable std::once_flag once_;
    mutable std::vector<ShownFile> files_;
    mutable std::unordered_map<std::string_view, std::size_t> by_name_;
    mutable std::mutex built_mutex_;
    mutable bool built_ = false;
};

}  // namespace vffmount
