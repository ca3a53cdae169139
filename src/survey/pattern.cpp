/*
 * Matches stored member names against wildcard patterns and picks members by them. choose converts
 * both pattern lists to code page 437 once, trims each name with matched_name and tests it with
 * matches. For a bracketed set, matches hands the rest of the pattern to match_set, which reports
 * whether one byte fits and how far to advance.
 */
#include "survey/pattern.hpp"

#include <optional>

#include "text/cp437.hpp"

namespace survey {
namespace {

char fold(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

struct SetMatch {
    bool matched;
    std::size_t length;  // of the set in the pattern, brackets included
};

// The set that opens `pattern` (at its `[`) against one byte; nullopt when
// the set has no closing `]`.
std::optional<SetMatch> match_set(std::string_view pattern, char byte)
{
    std::size_t i = 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    const char c = fold(byte);
    bool matched = false;
    // A `]` right after the opening is a member of the set.
    for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
        const char low = fold(pattern[i]);
        // A `-` with no end after it, as in `[a-]`, is an ordinary member of the set. Both ends
        // and the byte are folded, so `[a-f]` takes "C"; the unsigned comparison keeps bytes from
        // 0x80 up above ASCII.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            const char high = fold(pattern[i + 2]);
            const auto u = [](char x) { return static_cast<unsigned char>(x); };
            if (u(low) <= u(c) && u(c) <= u(high)) matched = true;
            i += 3;
        } else {
            if (low == c) matched = true;
            ++i;
        }
    }
    if (i >= pattern.size()) return std::nullopt;
    // For `[!a-c]` the index starts at 2, passes the range to 5 and stops at the `]`, so the
    // length is 6; the byte "d" is not in the range and therefore matches.
    return SetMatch{matched != negated, i + 1};
}

}  // namespace

bool matches(std::string_view pattern, std::string_view name)
{
    // The classic two-pointer walk: on a mismatch, go back to the last `*`
    // and let it take one byte more.
    std::size_t p = 0, n = 0;
    std::optional<std::size_t> star_p, star_n;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The star takes nothing at first. Remembering only the latest star is enough, as an
            // earlier one never needs to take more once a later one is reached.
            star_p = ++p;
            star_n = n;
            continue;
        }
        if (p < pattern.size()) {
            if (pattern[p] == '[') {
                // A closed set that does not fit falls through to the retry below; only an
                // unclosed one is compared as a plain `[`.
                if (const auto set = match_set(pattern.substr(p), name[n])) {
                    if (set->matched) {
                        p += set->length;
                        ++n;
                        continue;
                    }
                } else if (name[n] == '[') {
                    ++p;
                    ++n;
                    continue;
                }
            } else if (pattern[p] == '?' || fold(pattern[p]) == fold(name[n])) {
                ++p;
                ++n;
                continue;
            }
        }
        if (!star_p) return false;
        // For `*AB` against "AAB", the B fails on the second A, so the walk resumes after the star
        // at index 1 and then matches to the end.
        p = *star_p;
        n = ++*star_n;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::optional<std::string>> pattern_bytes(const std::vector<std::string>& patterns)
{
    std::vector<std::optional<std::string>> bytes;
    for (const std::string& pattern : patterns) bytes.push_back(text::to_cp437(pattern));
    return bytes;
}

std::string_view matched_name(std::string_view stored)
{
    // For a name that is all blanks npos + 1 wraps to 0, which gives an empty view.
    return stored.substr(0, stored.find_last_not_of(' ') + 1);
}

bool matches_any(const std::vector<std::optional<std::string>>& patterns, std::string_view name)
{
    for (const auto& pattern : patterns) {
        if (pattern && matches(*pattern, name)) return true;
    }
    return false;
}

Chosen choose(const std::vector<std::string>& patterns, const std::vector<std::string>& excludes, std::size_t count,
              const std::function<std::string_view(std::size_t)>& stored_name)
{
    const auto bytes = pattern_bytes(patterns);
    const auto left_out = pattern_bytes(excludes);
    Chosen chosen{{}, std::vector<bool>(patterns.size(), false)};
    chosen.members.reserve(count);
    for (std::size_t m = 0; m < count; ++m) {
        const std::string_view name = matched_name(stored_name(m));
        // This asks about the patterns as given: if there are some but none could be converted,
        // nothing is chosen.
        bool wanted = patterns.empty();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The loop does not stop at the first match, since each pattern needs its own mark in
            // `used`. pattern_bytes keeps a place for unconvertible patterns, so the indices
            // agree.
            if (!bytes[i] || !matches(*bytes[i], name)) continue;
            wanted = true;
            chosen.used[i] = true;
        }
        if (wanted && !matches_any(left_out, name)) chosen.members.push_back(m);
    }
    return chosen;
}

}  // namespace survey
