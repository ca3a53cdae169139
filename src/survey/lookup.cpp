/*
 * Answers which stored name means which output file, and how much of a member's data can be read
 * or written. Names are compared by keys: windows_folded maps bytes through a table built at
 * compile time, and file_key and member_key build on it. OutputNames and NamesButForCase each fill
 * a hash map in their constructor, in survey order, so that a later member replaces an earlier one
 * of the same key; their find methods then only read it. The functions on extents work in 64 bits,
 * because offsets and lengths are 32-bit values whose sum may not fit.
 */
#include "survey/lookup.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace survey {
namespace {

// The code page's lower-case letters whose capitals it holds too, beside
// ASCII's: Windows folds each pair into one file name.
constexpr std::array<std::pair<unsigned char, unsigned char>, 10> letter_pairs{{
    {0x87, 0x80},  // ç Ç
    {0x81, 0x9A},  // ü Ü
    {0x82, 0x90},  // é É
    {0x84, 0x8E},  // ä Ä
    {0x86, 0x8F},  // å Å
    {0x91, 0x92},  // æ Æ
    {0x94, 0x99},  // ö Ö
    {0xA4, 0xA5},  // ñ Ñ
    {0xE5, 0xE4},  // σ Σ
    {0xED, 0xE8},  // φ Φ
}};

// Each byte as Windows folds it.
constexpr std::array<char, 256> folded_bytes = [] {
    std::array<char, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        // The ASCII rule fills the whole table first, with other bytes mapping to themselves, and
        // the pairs then overwrite their lower-case entries. So 0x6B becomes 0x4B here, while 0x81
        // stays as it is until the loop below makes it 0x9A.
        table[byte] = static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
    }
    for (const auto& [lower, upper] : letter_pairs) table[lower] = static_cast<char>(upper);
    return table;
}();

char folded(char c)
{
    // Where char is signed, a byte of 0x80 or above is negative and would index before the table
    // without this cast.
    return folded_bytes[static_cast<unsigned char>(c)];
}

}  // namespace

bool in_range(std::int32_t offset, std::int32_t length)
{
    // This comes before the offset test, so an empty member passes even with a negative offset.
    if (length <= 0) return true;
    // The last byte is at offset + length - 1: offset 10 and length 5 end at 14. Widening the
    // offset first keeps the sum from overflowing 32 bits.
    return offset >= 0 && std::int64_t{offset} + length - 1 <= folder::max_offset;
}

bool is_extracted(const folder::EntryFields& entry, folder::Platform platform)
{
    return !folder::file_name(entry.name, platform).refused && in_range(entry.data_offset, entry.data_length);
}

std::string_view windows_folded(std::string_view file_name, std::span<char> into)
{
    // std::transform does not check the room it writes to, so this must come first. The view
    // returned points into the caller's buffer and lasts only until that is reused.
    if (file_name.size() > into.size()) throw std::length_error("windows_folded: the name is longer than its room");
    std::transform(file_name.begin(), file_name.end(), into.begin(), folded);
    return {into.data(), file_name.size()};
}

std::string windows_folded(std::string_view file_name)
{
    std::string result(file_name);
    std::transform(result.begin(), result.end(), result.begin(), folded);
    return result;
}

std::string member_key(std::string_view stored)
{
    // For "a.txt. " the last byte kept is at index 4, so five bytes remain and the key is "A.TXT".
    // A name of nothing but dots and blanks gives npos, and so an empty key.
    const std::size_t end = stored.find_last_not_of(". ");
    return windows_folded(stored.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::optional<std::string> file_key(std::string_view stored, folder::Platform platform)
{
    folder::FileName file = folder::file_name(stored, platform);
    if (file.refused) return std::nullopt;
    if (platform == folder::Platform::windows) return windows_folded(file.name);
    // A member of a local object is not moved implicitly on return, so without std::move the
    // string would be copied.
    return std::move(file.name);
}

OutputNames::OutputNames(const Survey& survey) : platform_(survey.platform)
{
    last_.reserve(survey.members.size());
    for (std::size_t i = 0; i < survey.members.size(); ++i) {
        const Member& member = survey.members[i];
        if (!is_extracted(member)) continue;
        // The key must be formed as find forms its own, or look-ups miss. Assigning through []
        // overwrites: if members 2 and 5 share a key, 5 stays.
        last_[platform_ == folder::Platform::windows ? windows_folded(member.file_name()) : std::string(member.file_name())] = i;
    }
}

std::optional<std::size_t> OutputNames::find(std::string_view wanted) const
{
    // On POSIX the file of that name exactly: "A.TXT " names no file, as
    // extraction drops the blank. Windows drops it, and folds case, itself.
    const std::optional<std::string> key =
        platform_ == folder::Platform::windows ? file_key(wanted, platform_) : std::optional<std::string>(wanted);
    if (!key) return std::nullopt;
    const auto found = last_.find(*key);
    if (found == last_.end()) return std::nullopt;
    return found->second;
}

NamesButForCase::NamesButForCase(const Survey& survey) : platform_(survey.platform)
{
    last_.reserve(survey.members.size());
    for (std::size_t i = 0; i < survey.members.size(); ++i) {
        const Member& member = survey.members[i];
        // Only a refused name keeps a member out; one whose data lie out of range still gets its
        // entry, unlike in OutputNames.
        if (!member.refused) last_[folder::ascii_upper_case(member.file_name())] = i;
    }
}

std::optional<std::size_t> NamesButForCase::find(std::string_view wanted) const
{
    const folder::FileName file = folder::file_name(wanted, platform_);
    if (file.refused) return std::nullopt;
    const auto found = last_.find(folder::ascii_upper_case(file.name));
    if (found == last_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::size_t> same_file_matches(std::span<const folder::EntryFields> entries, std::span<const std::size_t> matches,
                                           std::string_view wanted, folder::Platform platform)
{
    const std::optional<std::string> key = file_key(wanted, platform);
    std::vector<std::size_t> same;
    if (key) {
        // `key` holds a value here, so an entry whose own name is refused yields nullopt and
        // cannot compare equal. copy_if keeps the order of `matches`, which member_left_in_file
        // relies on to find the last one.
        std::copy_if(matches.begin(), matches.end(), std::back_inserter(same),
                     [&](std::size_t i) { return file_key(entries[i].name, platform) == key; });
    } else {
        // A refused name makes no file, but a user who mends it names the
        // entries stored so first: .HIDDEN is not .hidden where case counts.
        const auto own_form = [&](std::string_view stored) {
            const std::string_view kept = folder::without_dropped_end(stored, platform);
            return platform == folder::Platform::windows ? windows_folded(kept) : std::string(kept);
        };
        std::copy_if(matches.begin(), matches.end(), std::back_inserter(same),
                     [&](std::size_t i) { return own_form(entries[i].name) == own_form(wanted); });
    }
    // The result is empty only if `matches` was, so a caller with at least one match always gets
    // one back.
    if (same.empty()) same.assign(matches.begin(), matches.end());
    return same;
}

std::size_t member_left_in_file(std::span<const folder::EntryFields> entries, std::span<const std::size_t> matches,
                                folder::Platform platform)
{
    // Searching from the back makes the first hit the last extracted entry. The fallback calls
    // back(), which is undefined on an empty span.
    const auto written = std::find_if(matches.rbegin(), matches.rend(),
                                      [&](std::size_t i) { return is_extracted(entries[i], platform); });
    return written != matches.rend() ? *written : matches.back();
}

std::int64_t bytes_before_refusal(const folder::Entry& entry)
{
    const std::int64_t length = data_length(entry);
    if (entry.data_offset < 0) return 0;
    // Offsets 0 to max_offset are max_offset + 1 bytes, so the subtraction gives the room left
    // from the member's start. A member of 25 bytes that starts at max_offset - 9 has room for 10.
    return std::min(length, folder::max_offset + 1 - entry.data_offset);
}

bool stored_past_end(const folder::Entry& entry, std::int64_t file_length)
{
    const std::int64_t length = data_length(entry);
    // An empty member has no byte to lie past the end, wherever its offset points.
    return length > 0 && entry.data_offset + length > file_length;
}

Extent extent_of(const folder::Entry& entry, std::int64_t file_length, std::int64_t position, std::int64_t size)
{
    const std::int64_t written = bytes_before_refusal(entry);
    // The max turns an offset beyond the file's end into zero bytes. A negative offset would make
    // the difference too large, but `written` is then 0 and wins.
    const std::int64_t inside = std::min(written, std::max<std::int64_t>(file_length - entry.data_offset, 0));
    // With offset 90, length 20, a file of 100 bytes, position 5 and size 10, `inside` is 10 and
    // in_file is 5; the other five bytes read as zeros. `size` must not be negative, as std::clamp
    // needs its bounds in order. A range past the member's own length sets the flag too.
    return {std::int64_t{entry.data_offset} + position, std::clamp<std::int64_t>(inside - position, 0, size),
            size > 0 && position + size > written};
}

}  // namespace survey
