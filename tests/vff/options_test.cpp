// What the command line asks for, as the rest of vff sees it.

#include <gtest/gtest.h>

#include "vff/options.hpp"

namespace {

using namespace vff;

// std::get throws if parse_options returned something other than Options, so a command line that
// is turned down fails the test.
Options parsed(const std::vector<std::string>& arguments)
{
    return std::get<Options>(parse_options(arguments));
}

TEST(Options, EachOptionReachesItsField)
{
    // A name alone must leave extraction, normal output and automatic progress and color, with no
    // directory set.
    const Options defaults = parsed({"f"});
    EXPECT_EQ(defaults.mode, Mode::extract);
    EXPECT_EQ(defaults.names, std::vector<std::string>{"f"});
    EXPECT_EQ(defaults.verbosity, Verbosity::normal);
    EXPECT_EQ(defaults.progress, When::automatic);
    EXPECT_EQ(defaults.color, When::automatic);
    EXPECT_FALSE(defaults.directory);

    const Options listing = parsed({"-l", "--hash=sha256,md5,sha256", "--json", "-F", "A*", "--filter=B*", "-q",
                                    "--progress=never", "--color=always", "f", "g"});
    EXPECT_EQ(listing.mode, Mode::list);
    // The repeated sha256 is dropped, and the digests keep the order in which they were first
    // asked for.
    EXPECT_EQ(listing.digests, (std::vector<Algorithm>{Algorithm::sha256, Algorithm::md5}));
    EXPECT_TRUE(listing.json);
    // The short and the long form add to one list; the later does not replace the earlier.
    EXPECT_EQ(listing.filters, (std::vector<std::string>{"A*", "B*"}));
    EXPECT_EQ(listing.verbosity, Verbosity::quiet);
    EXPECT_EQ(listing.progress, When::never);
    EXPECT_EQ(listing.color, When::always);
    EXPECT_EQ(listing.names, (std::vector<std::string>{"f", "g"}));

    // Three letters behind one dash count as three options, while -d takes the next argument as
    // its value.
    const Options extracting = parsed({"-d", "out", "-nLv", "--raw-names", "f"});
    EXPECT_EQ(extracting.directory, std::optional<std::string>{"out"});
    EXPECT_TRUE(extracting.no_overwrite && extracting.lowercase && extracting.raw_names);
    EXPECT_EQ(extracting.verbosity, Verbosity::verbose);
    EXPECT_TRUE(parsed({"-p", "f"}).pipe);
    EXPECT_EQ(parsed({"-t", "f"}).mode, Mode::test);
    // A name that looks like an option, after "--".
    EXPECT_EQ(parsed({"--", "-l"}).names, std::vector<std::string>{"-l"});
}

}  // namespace
