#pragma once
// What one folder file holds and what is wrong with it, read once for the
// listing, the test and the extraction alike.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "folder/names.hpp"
#include "folder/reader.hpp"
#include "survey/problem.hpp"

namespace survey {

struct Member {
    folder::Entry entry;
    std::int64_t past_end = 0;  // data bytes past the end of the file, read as zeros
    bool in_range = true;       // every data byte lies within 0..max_offset
    folder::FileName file;      // the name as kelpo's rules make it a file name, or refuse it
    std::vector<Problem> problems;
};

struct Survey {
    folder::Platform platform = folder::this_platform;  // whose extraction the names are judged for
    std::int64_t length = 0;
    bool is_folder = false;
    std::int16_t count = 0;
    // The entries whose first byte lies inside the file; a directory that
    // runs past the end is a problem of the folder file.
    std::vector<Member> members;
    std::vector<Problem> problems;
};

// Reads the header and the directory (no member data) and finds every
// problem that they show.
// Names are judged as extraction on `platform` writes them.
Survey survey(folder::Reader& reader, std::int64_t length, folder::Step header_step, folder::Step directory_step,
              folder::Platform platform = folder::this_platform);

// Bytes of a member's data length: a negative length is an empty member.
inline std::int64_t data_length(const folder::Entry& entry)
{
    return entry.data_length > 0 ? entry.data_length : 0;
}

}  // namespace survey
