/*
 * Builds random folder files out of the numbers a Choices hands out, and words the entries of one
 * for a fault report. odd_folder picks one of three ways: the largest directory, a well-formed
 * file, or one laid out entry by entry with odd names, offsets, lengths, counts and cuts. All
 * randomness comes through Choices, so the same numbers in the same order give the same file, and
 * adding or moving a draw changes what a seed yields.
 */
#include "odd_folders.hpp"

#include <algorithm>
#include <cstdio>

#include "support.hpp"

namespace test {
namespace {

// Little-endian, put together from the highest byte down: 18 fc ff ff gives 0xfffffc18, which is
// -1000. The caller must see that four bytes are there.
std::int32_t stored_int32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return static_cast<std::int32_t>(value);
}

// The backslash is escaped along with the unprintable bytes, so a name holding the text \x01 and
// one holding the byte 1 read differently.
std::string shown(const std::string& name)
{
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\') {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

// Data for a well-formed folder file: members back to back after the
// directory, under good names unlike each other.
OddFolder well_formed(Choices& choices)
{
    std::vector<std::string> names = name_pools().good;
    std::shuffle(names.begin(), names.end(), std::mt19937(static_cast<std::uint32_t>(choices.below(1u << 31))));
    names.resize(choices.below(std::min<std::size_t>(names.size(), 8) + 1));
    FolderBuilder builder;
    for (const std::string& name : names) builder.member(name, choices.bytes(300));
    // Now and then bytes after the last member that no member reads.
    return {builder.bytes() + (choices.one_in(4) ? choices.bytes(100) : ""), true};
}

// The largest directory there is; each member a byte or two of its own, but
// for one odd entry somewhere.
OddFolder largest(Choices& choices)
{
    constexpr int count = 32767;
    FolderBuilder builder;
    const auto odd = static_cast<int>(choices.below(count));
    for (int i = 0; i < count; ++i) {
        char name[13];
        std::snprintf(name, sizeof name, "M%05d.DAT", i);
        if (i == odd) {
            // A second M00000.DAT duplicates the first member, unless the odd entry is itself the
            // first. Offsets from -10 to 100 fall before the file, in the header or in the
            // directory.
            builder.entry(choices.one_in(2) ? "M00000.DAT" : "A:B", static_cast<std::int32_t>(choices.between(-10, 100)),
                          static_cast<std::int32_t>(choices.between(-1, 10)));
        } else {
            builder.member(name, std::string(static_cast<std::size_t>(i % 3), static_cast<char>(i)));
        }
    }
    return {builder.bytes(), false};
}

// Four times in ten the name repeats or varies an earlier one, so duplicates are common. The first
// entry has none to vary and takes good[0], since pick needs a list that is not empty.
std::string odd_name(Choices& choices, const std::vector<std::string>& earlier)
{
    const NamePools& pools = name_pools();
    std::string name;
    switch (choices.below(10)) {
    case 0:
    case 1:
    case 2:
    case 3: name = earlier.empty() ? pools.good[0] : variant_of(choices, choices.pick(earlier)); break;
    case 4:
    case 5:
    case 6: name = choices.pick(pools.good); break;
    case 7:
    case 8: name = choices.pick(pools.odd); break;
    default: name = choices.pick(pools.refused); break;
    }
    // Bytes after the first zero are no part of the name.
    if (name.size() < 11 && choices.one_in(10)) name += std::string(1, '\0') + "JUNK";
    // Twelve bytes is the whole name field: a ten-letter name with the junk added is fifteen long
    // and keeps its zero and the J.
    return name.substr(0, 12);
}

}  // namespace

std::string Choices::bytes(std::size_t at_most)
{
    std::string bytes(below(at_most + 1), '\0');
    for (char& c : bytes) c = static_cast<char>(below(256));
    return bytes;
}

const NamePools& name_pools()
{
    // Built once and shared by reference. The good names must stay distinct, as well_formed relies
    // on that; a letter right after a hex escape must not be A to F, or the escape would swallow
    // it.
    static const NamePools pools{
        {"A.TXT", "B.TXT", "C.DAT", "README.TXT", "MAP01.DAT", "X", "PAL.PAL", "LEVEL9.MAP", "ABCDEFGH.IJK", "Z.BIN",
         "E", "SOUND.VOC"},
        {"a.txt", "readme.txt", "LONGNAMES.TX", "NO.EXT.DOTS", "\x82T\x82.TXT", "A B.TXT", "~1.TMP", "a", "Mixed.Dat"},
        {"A:B", "A*", "?.DAT", "D/E", "D\\E", "\x01X", "CON", "NUL.TXT", "LPT1", "aux", ".HIDDEN", "", "A|B", "A<B",
         "A\"B"},
    };
    return pools;
}

// The case rule flips each ASCII letter, so Mixed.Dat becomes mIXED.dAT. A blank or dot added to a
// name already twelve long, such as ABCDEFGH.IJK, is cut off again, which leaves an exact
// duplicate.
std::string variant_of(Choices& choices, const std::string& name)
{
    std::string variant = name;
    switch (choices.below(4)) {
    case 0: break;
    case 1:
        for (char& c : variant) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) c = static_cast<char>(c ^ 0x20);
        }
        break;
    case 2: variant += ' '; break;
    default: variant += '.'; break;
    }
    return variant.substr(0, 12);
}

OddFolder odd_folder(Choices& choices)
{
    // Rarely, and not from the zeros a fuzzer feeds first.
    if (choices.below(256) == 131) return largest(choices);
    if (choices.below(10) < 3) return well_formed(choices);

    const auto entries = static_cast<std::int32_t>(choices.below(13));
    // A header of 64 bytes, then 32 for each entry: three entries end at 160, where the first data
    // goes.
    const std::int32_t directory_end = 64 + 32 * entries;
    std::int32_t cursor = directory_end;
    std::vector<std::string> names;
    std::vector<std::pair<std::int32_t, std::int32_t>> extents;
    FolderBuilder builder;
    for (std::int32_t i = 0; i < entries; ++i) {
        names.push_back(odd_name(choices, names));
        std::int32_t length = static_cast<std::int32_t>(choices.below(200));
        std::int32_t offset = cursor;
        switch (choices.below(16)) {
        case 0:  // shared with an earlier member, whole or in part
            if (!extents.empty()) {
                std::tie(offset, length) = choices.pick(extents);
                // An offset taken over from case 6 can be near the 32-bit limit; the bound keeps
                // the added 0 to 9 from overflowing.
                if (choices.one_in(2) && offset < 2'147'483'600) offset += static_cast<std::int32_t>(choices.below(10));
            }
            break;
        case 1: offset = static_cast<std::int32_t>(-choices.between(1, 2000)); break;
        case 2: length = static_cast<std::int32_t>(-choices.between(1, 5)); break;
        case 3: length = 0; offset = static_cast<std::int32_t>(choices.between(-5, 3000)); break;
        case 4: length += 100; break;  // runs past the end when last
        case 5: offset = 1'000'000 + static_cast<std::int32_t>(choices.below(100)); break;
        // The end can pass the 32-bit limit: 2,147,483,640 with length 10 ends at 2,147,483,650.
        case 6: offset = 2'147'483'646 - static_cast<std::int32_t>(choices.below(20)); length = static_cast<std::int32_t>(choices.below(30)); break;
        case 7: offset = static_cast<std::int32_t>(choices.below(64)); break;                 // over the header
        case 8: offset = 64 + static_cast<std::int32_t>(choices.below(32 * entries)); break;  // over the directory
        default: break;
        }
        // Only an entry laid at the cursor moves it, so shared and misplaced ones take up no room.
        // A negative length counts as 0 and cannot pull the cursor back; one time in three a gap
        // of up to 19 bytes may follow.
        if (offset == cursor) cursor += std::max(length, 0) + static_cast<std::int32_t>(choices.below(3) == 0 ? choices.below(20) : 0);
        extents.emplace_back(offset, length);
        builder.entry(names.back(), offset, length);
    }
    std::int64_t cut_at = -1;
    switch (choices.below(12)) {
    case 0: builder.count(0); break;
    case 1: builder.count(static_cast<std::int16_t>(-choices.between(1, 32768))); break;
    case 2:  // a count larger than the entries the file holds
        builder.count(static_cast<std::int16_t>(entries + choices.between(1, 3)));
        cut_at = directory_end;
        break;
    default: break;
    }
    std::string bytes = builder.bytes();
    // The data the entries read, often cut by the end of the file.
    std::int64_t size = cursor;
    if (choices.one_in(3)) size -= choices.below(300);
    if (choices.one_in(4)) size += static_cast<std::int64_t>(choices.below(100));
    // Taking bytes away shortens the data alone; a cut into the directory is left to cut_at.
    size = std::max<std::int64_t>(size, directory_end);
    for (std::int64_t at = directory_end; at < size; ++at) bytes += static_cast<char>(choices.below(256));
    // A directory the end of the file cuts short, at an entry's edge or inside it.
    if (entries > 0 && choices.one_in(7)) cut_at = 64 + static_cast<std::int64_t>(choices.below(32 * static_cast<std::uint64_t>(entries)));
    // cut_at is at most directory_end, and bytes reaches at least that far, so this never
    // lengthens the file.
    if (cut_at >= 0) bytes.resize(static_cast<std::size_t>(cut_at));
    return {bytes, false};
}

std::string described(std::string_view folder_file)
{
    if (folder_file.size() < 36) return "length " + std::to_string(folder_file.size()) + ", no count";
    const auto count = static_cast<std::int16_t>(static_cast<unsigned char>(folder_file[34]) |
                                                 static_cast<unsigned char>(folder_file[35]) << 8);
    std::string text = "count " + std::to_string(count) + ", length " + std::to_string(folder_file.size()) + ":";
    for (std::int32_t i = 0; i < count && i < 20; ++i) {
        const std::size_t at = 64 + 32 * static_cast<std::size_t>(i);
        // Name, offset and length lie in the first 24 of an entry's 32 bytes, so one cut within
        // its last 8 is still shown.
        if (at + 24 > folder_file.size()) {
            text += " (entry " + std::to_string(i + 1) + " cut by the end)";
            break;
        }
        const std::string field(folder_file.substr(at, 12));
        text += " (" + shown(field.substr(0, field.find('\0'))) + "," + std::to_string(stored_int32(folder_file, at + 16)) +
                "," + std::to_string(stored_int32(folder_file, at + 20)) + ")";
    }
    if (count > 20) text += " ...";
    return text;
}

}  // namespace test
