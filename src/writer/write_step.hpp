#pragma once
// What a refusal of the system interrupted, handed to the file layer as its
// step and turned into the message's text by doing().

#include <cstdint>
#include <string>

#include "fileio/fileio.hpp"
#include "writer/plan.hpp"

namespace writer {

enum class WriteStep : std::uint16_t {
    open_file = 1,
    read_file,
    open_folder,
    lock_folder,
    read_folder,
    open_directory,
    create_new,
    write_new,
    sync_new,
    commit_new,
    sync_directory,
    write_in_place,
    sync_in_place,
};

inline fileio::Step tag(WriteStep step) { return steps::tag(step); }

// What the step was doing, as a message says it: "cannot read it".
std::string doing(fileio::Step step);

inline Notice error(std::string source, std::string text)
{
    return {Notice::Level::error, std::move(source), std::move(text)};
}

}  // namespace writer
