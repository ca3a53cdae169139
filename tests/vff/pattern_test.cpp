// Member name patterns: what DOS users type, case ignored for ASCII only.

#include <gtest/gtest.h>

#include "survey/pattern.hpp"

namespace {

TEST(Pattern, MatchesAsDosUsersExpect)
{
    const struct {
        std::string pattern;
        std::string name;
        bool matches;
    } cases[] = {
        {"*", "", true},
        {"*", "A.DAT", true},
        {"*.DAT", "A.DAT", true},
        {"*.dat", "A.DAT", true},
        {"*.DAT", "A.DATA", false},
        {"A*", "a", true},
        {"?", "", false},
        {"?.DAT", "A.DAT", true},
        {"?.DAT", "AB.DAT", false},
        {"A*B*C", "AxxBxxC", true},
        {"A*B*C", "AxxCxxB", false},
        {"*A*A*", "AAA", true},
        {"[AB].DAT", "b.dat", true},
        {"[AB].DAT", "C.DAT", false},
        {"[a-c]*", "B1", true},
        {"[a-c]*", "D1", false},
        {"[!A]*", "B", true},
        {"[!A]*", "a", false},
        {"[^A]*", "a", false},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[A-]", "-", true},
        {"[", "[", true},
        {"[AB", "[AB", true},
        {"[AB", "A", false},
        {"exact", "EXACT", true},
        {"exact", "EXACTLY", false},
        // Case is ASCII's only: 130 (é) and 144 (É) are other bytes.
        {"\x82", "\x90", false},
        {"\x82*", "\x82t\x82", true},
        {"[\x80-\x9f]", "\x90", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " against " + c.name);
        EXPECT_EQ(survey::matches(c.pattern, c.name), c.matches);
    }
}

TEST(Pattern, ManyStarsStayFast)
{
    // The walk never backtracks more than once per star.
    const std::string name(10000, 'A');
    EXPECT_FALSE(survey::matches("*A*A*A*A*A*A*A*A*A*A*B", name));
}

}  // namespace
