#pragma once
// Which member a name means: the one whose bytes extraction leaves in the
// file of that name, and the names that extraction writes as one file.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "folder/folder.hpp"
#include "folder/names.hpp"
#include "survey/survey.hpp"

namespace survey {

// Whether kelpo reaches every byte of data at `offset` of `length` bytes:
// none lies outside offsets 0 to folder::max_offset (an empty member has
// none).
bool in_range(std::int32_t offset, std::int32_t length);

// Whether vff -d writes the member: a name kelpo takes and every data byte
// within the offsets it reaches. The same of an entry's fields, for a
// writer that holds no survey.
inline bool is_extracted(const Member& member)
{
    return !member.refused && member.in_range;
}
bool is_extracted(const folder::EntryFields& entry, folder::Platform platform = folder::this_platform);

// A file name as Windows compares it: its file systems fold case, ASCII's
// and that of the letters whose two cases code page 437 both holds.
std::string windows_folded(std::string_view file_name);
// The same written into `into`, which is no shorter than the name (else
// std::length_error), for a look at every name of a directory.
std::string_view windows_folded(std::string_view file_name, std::span<char> into);

// The key that a name of a file extraction writes on `platform` shares with
// every other name of the same file: on POSIX the name itself, on Windows
// the name folded. None where the name is refused there.
std::optional<std::string> file_key(std::string_view stored, folder::Platform platform = folder::this_platform);

// One key for the stored names that extraction writes as one file on some
// system: trailing blanks and dots dropped and case folded, as on Windows,
// where most names meet (on POSIX only names whose keys are equal can be
// one file, and DOS folds case as well). Refusals are not looked at: a
// refused name has a key too, so that a writer can tell which member it is.
std::string member_key(std::string_view stored);

// The members vff -d writes, by the file each leaves its bytes in on the
// survey's system: one look-up per name, however many members there are.
class OutputNames {
public:
    explicit OutputNames(const Survey& survey);

    // Of the members vff -d writes, the last one whose file is the one
    // named `wanted` (code page 437 bytes): its bytes are the ones left
    // there. None where vff -d writes no file of that name.
    std::optional<std::size_t> find(std::string_view wanted) const;

private:
    folder::Platform platform_;
    std::unordered_map<std::string, std::size_t> last_;  // by file_key
};

// The members by their names as extraction writes them but for ASCII case,
// extracted or not: the lookup of libvff 1.1, one look-up per name.
class NamesButForCase {
public:
    explicit NamesButForCase(const Survey& survey);

    // The last member whose name equals `wanted`'s (code page 437 bytes, as
    // a file name) but for ASCII case; none where kelpo refuses either.
    std::optional<std::size_t> find(std::string_view wanted) const;

private:
    folder::Platform platform_;
    std::unordered_map<std::string, std::size_t> last_;  // by the upper-cased file name
};

// Of the entries `matches` (indices into `entries`, in directory order) that
// one name means on some system (member_key), those whose file on `platform`
// is the very one `wanted` (stored bytes) names, or all of them where none
// is: on POSIX, where A.TXT and a.txt are two files, A.TXT means its own file
// first, so that a member extracted, changed and put back goes over itself.
std::vector<std::size_t> same_file_matches(std::span<const folder::EntryFields> entries, std::span<const std::size_t> matches,
                                           std::string_view wanted, folder::Platform platform = folder::this_platform);

// Of the entries `matches` (indices into `entries`, in directory order) that
// one name means, the one whose bytes extraction leaves in the file of that
// name: the last that vff -d writes, or the last of all where it writes none
// of them. `matches` is not empty.
std::size_t member_left_in_file(std::span<const folder::EntryFields> entries, std::span<const std::size_t> matches,
                                folder::Platform platform = folder::this_platform);

// How many of the member's bytes kelpo writes before one it refuses: all of
// them within the offsets it reaches, none where the offset is negative.
std::int64_t bytes_before_refusal(const folder::Entry& entry);

// Whether the member's data as stored runs past the end of a folder file of
// `file_length` bytes, whether or not kelpo reaches those bytes: what
// libvff 1.1 calls past the end, for a member out of range too.
bool stored_past_end(const folder::Entry& entry, std::int64_t file_length);

// Where bytes position to position + size - 1 of a member lie in a folder
// file of `file_length` bytes: the offset of the first and how many of them
// lie inside the file (the rest read as zeros). `refused` where the range
// reaches a byte kelpo refuses; in_file then counts those before it.
struct Extent {
    std::int64_t file_offset = 0;
    std::int64_t in_file = 0;
    bool refused = false;
};
Extent extent_of(const folder::Entry& entry, std::int64_t file_length, std::int64_t position, std::int64_t size);

}  // namespace survey
