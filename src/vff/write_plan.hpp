#pragma once
// What -c and -u decide before a byte is written: the pieces the new folder
// file is made of, in file order, and every problem found on the way. Both
// modes plan first and write only a plan without errors, so a refused FILE
// changes nothing at all.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vff {

struct Notice {
    enum class Level { error, warning, note };
    Level level;
    std::string file;  // the FILE argument it is about; empty for the folder file as a whole
    std::string text;
    bool operator==(const Notice&) const = default;
};

// A run of the new folder file's bytes and where they come from.
struct Piece {
    enum class Source {
        bytes,   // `bytes`, made by the plan (header, directory, changed entry fields)
        input,   // FILE number `input` (0-based), from its first byte
        folder,  // the old folder file from `offset` on; zeros past its end
    };
    Source source;
    std::int64_t length;
    std::string bytes{};
    std::size_t input = 0;
    std::int64_t offset = 0;
    bool operator==(const Piece&) const = default;
};

// Where a FILE's bytes go.
struct Placed {
    std::size_t input;     // the FILE, 0-based
    std::int32_t number;   // its entry, from 1
    std::string name;      // the member's stored name (code page 437)
    std::int64_t data_offset;
    std::int64_t data_length;
    bool appended = false;  // update: at the end, not in the member's old place
    bool operator==(const Placed&) const = default;
};

struct Plan {
    std::vector<Notice> notices;
    std::vector<Piece> pieces;  // back to back from offset 0
    std::vector<Placed> placed;
    bool refused() const;
};

// One FILE argument as given, and its length when planned.
struct Input {
    std::string argument;
    std::int64_t length;
};

// The last component of a FILE argument: what its member is named after.
std::string_view base_name(std::string_view argument);

// The base name in code page 437, the way vff's extraction maps member names
// to file names backwards; nullopt when a character has no byte there.
std::optional<std::string> stored_name(std::string_view argument);

// The longest member a folder file can hold, and the number of members.
inline constexpr std::int64_t max_member_length = INT32_MAX;
inline constexpr std::int64_t max_members = INT16_MAX;

// Why a FILE cannot be a member, or nullopt when its length fits.
std::optional<std::string> length_refusal(std::int64_t length);

}  // namespace vff
