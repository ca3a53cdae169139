#pragma once
// What a write decides before a byte is written: the pieces the new folder
// file is made of, in file order, and every problem found on the way. Every
// plan is made whole first and only one without errors is written, so a
// refused source changes nothing at all. A plan speaks of bytes of its own,
// of sources and of the old folder file, so that any edit of a folder file
// (adding, deleting, renaming, compacting) is one more way to make a plan.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folder/folder.hpp"
#include "survey/problem.hpp"

namespace writer {

struct Notice {
    using Level = survey::Severity;
    Level level;
    std::string source;  // the path of the source it is about; empty for the folder file as a whole
    std::string text;
    bool operator==(const Notice&) const = default;
};

// A run of the new folder file's bytes and where they come from.
struct Piece {
    enum class Source {
        bytes,   // `bytes`, made by the plan (header, directory, changed entry fields)
        input,   // source number `input` (0-based), from byte `offset` on
        folder,  // the old folder file from `offset` on; zeros past its end
        zeros,   // zeros, as past the end of what earlier steps of a sequence write
    };
    Source source;
    std::int64_t length;
    std::string bytes{};
    std::size_t input = 0;
    std::int64_t offset = 0;
    bool operator==(const Piece&) const = default;
};

// Where a source's bytes go.
struct Placed {
    std::size_t input;     // the source, 0-based
    std::int32_t number;   // its entry, from 1
    std::string name;      // the member's stored name (code page 437)
    std::int64_t data_offset;
    std::int64_t data_length;
    bool appended = false;  // update: at the end, not in the member's old place
    // What a source did to its member: update and add tell a member put
    // over an old one, and one that already held its bytes, left as it was.
    enum class Change { added, replaced, unchanged };
    Change change = Change::added;
    bool operator==(const Placed&) const = default;
};

struct Plan {
    std::vector<Notice> notices;
    std::vector<Piece> pieces;  // back to back from offset 0
    std::vector<Placed> placed;
    bool refused() const;
};

// A folder file as an edit finds it: its length and entries 1 to the count.
struct Folder {
    std::int64_t length;
    std::span<const folder::EntryFields> entries;
};

// A file a member's bytes come from: its path as given (in UTF-8), and its
// length when planned.
struct Input {
    std::string path;
    std::int64_t length;
};

// The last component of a path: what a member from it is named after.
std::string_view base_name(std::string_view path);

// The base name in code page 437, the way extraction maps member names to
// file names backwards; nullopt when a character has no byte there.
// A source's member name: its base name's UTF-8 in code page 437 (nullopt
// where the code page lacks a character), or its bytes as they are with
// `raw`, or where the base name is not UTF-8 at all (`as_bytes` then tells).
struct StoredName {
    std::optional<std::string> name;
    bool as_bytes = false;
};
StoredName stored_name(std::string_view path, bool raw);
// The note for a name taken as bytes without `raw`.
Notice taken_as_bytes(const std::string& path);

// Why a source cannot be a member, or nullopt when its length fits.
std::optional<std::string> length_refusal(std::int64_t length);

}  // namespace writer
