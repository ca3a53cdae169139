#include "vff/file_list.hpp"

#include "fileio/fileio.hpp"
#include "vff/folder_file.hpp"

namespace vff {
namespace {

// Read to its end, never sized by the length it reports: a list is as often
// a pipe (`-T <(find ...)`) as a file.
std::string whole_file(const std::string& path)
{
    const fileio::Step step = steps::tag(Stage::read_list);
    return fileio::open_existing(fileio::Directory::current(), path, step).read_to_end(step, longest_list);
}

}  // namespace

std::vector<std::string> read_file_list(const std::string& list, bool null_separated)
{
    const std::string bytes = list == "-" ? fileio::read_standard_input(steps::tag(Stage::read_list), longest_list)
                                          : whole_file(list);
    if (bytes.size() > longest_list) throw ListTooLong{};
    const char end = null_separated ? '\0' : '\n';
    std::vector<std::string> names;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t stop = bytes.find(end, start);
        if (stop == std::string::npos) stop = bytes.size();
        std::string name = bytes.substr(start, stop - start);
        if (!null_separated && name.ends_with('\r')) name.pop_back();
        if (!name.empty()) names.push_back(std::move(name));
        start = stop + 1;
    }
    return names;
}

}  // namespace vff
