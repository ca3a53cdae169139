#pragma once
// What one folder file holds and what is wrong with it, read once for the
// listing, the test and the extraction alike.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folder/names.hpp"
#include "folder/reader.hpp"
#include "survey/problem.hpp"

namespace survey {

// A directory holds up to 32,767 members, and every one is surveyed before
// a folder file is shown: a member is kept small.
struct Member {
    folder::Entry entry;
    Problems problems;
    std::int32_t past_end = 0;                // data bytes past the end of the file, read as zeros
    std::optional<folder::NameRule> refused;  // the rule of kelpo's that refuses the name, if one does
    std::uint8_t file_name_length = 0;        // of the stored name, the bytes that make the file name
    bool in_range = true;                     // every data byte lies within 0..max_offset

    // The name as kelpo's rules make it a file name (the stored name
    // without what the system drops from its end), empty where refused.
    std::string_view file_name() const { return entry.name().substr(0, file_name_length); }
    folder::FileName file() const { return {std::string(file_name()), refused}; }
};

static_assert(sizeof(void*) != 8 || sizeof(Member) <= 64, "a member is kept small");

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
