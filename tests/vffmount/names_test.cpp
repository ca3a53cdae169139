// The names of the mount's files: extraction's, with its options.

#include <gtest/gtest.h>

#include "mount_support.hpp"

namespace test {
namespace {

using Tree = std::vector<std::pair<std::string, std::string>>;

struct Case {
    const char* what;
    std::vector<std::string> options;
    Tree tree;
    std::string err;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.what;
}

class NamesTest : public ::testing::TestWithParam<Case> {};

// Each member's data is its number, so that the file shows which member it is.
std::string folder_of_names()
{
    return FolderBuilder()
        .member("CAF\x82.TXT", "1")
        .member("A*B", "2")
        .member("", "3")
        .member(".HIDDEN", "4")
        .member("TRAIL.TXT  ", "5")
        .member("DUP.TXT", "6")
        .member("DUP.TXT ", "7")
        .member("Mixed.Txt", "8")
        .member("mixed.txt", "9")
        .entry("FAR.BIN", 2'147'483'600, 100)
        .member("\x01\x7f.TXT", "11")
        .bytes();
}

const std::string left_out =
    "vffmount: f.tv1: A*B: warning: left out: the name holds a wildcard (* ?)\n"
    "vffmount: f.tv1: member 3: warning: left out: the name is empty\n"
    "vffmount: f.tv1: .HIDDEN: warning: left out: the name begins with a dot\n";
// The survey's words, as vff -l --json gives them: with -L too, where the
// two names that differ by case become one file.
const std::string duplicate =
    "vffmount: f.tv1: DUP.TXT : warning: the same name as member 6 (DUP.TXT)\n"
    "vffmount: f.tv1: mixed.txt: warning: the same name as member 8 (Mixed.Txt) but for case: one file on DOS\n";
const std::string far =
    "vffmount: f.tv1: FAR.BIN: warning: left out: its data (offset 2147483600, length 100) runs outside offsets 0 to "
    "2147483646, where kelpo stops with \"Bad record number\"\n"
    "vffmount: f.tv1: \u263a\u2302.TXT: warning: left out: the name holds a control byte\n";

TEST_P(NamesTest, AreTheNamesThatExtractionWrites)
{
    SKIP_WITHOUT_FUSE();
    const Case& c = GetParam();
    const TempDir dir;
    write_file(dir / "f.tv1", folder_of_names());
    fs::create_directory(dir / "mnt");
    const Mount mount("f.tv1", dir / "mnt", c.options);
    EXPECT_EQ(mount.result().status, 1);
    EXPECT_EQ(mount.result().err, c.err);
    EXPECT_EQ(tree_of(dir / "mnt"), c.tree);
    // The same as vff -d with the same options makes.
    std::vector<std::string> extract = c.options;
    extract.insert(extract.end(), {"-q", "-d", "out", "f.tv1"});
    run_binary(vff_binary, dir.path(), extract);
    EXPECT_EQ(tree_of(dir / "out"), c.tree);
}

INSTANTIATE_TEST_SUITE_P(
    Options, NamesTest,
    ::testing::Values(
        Case{"as_code_page_437",
             {},
             {{"CAF\u00e9.TXT", "1"}, {"DUP.TXT", "7"}, {"Mixed.Txt", "8"}, {"TRAIL.TXT", "5"}, {"mixed.txt", "9"}},
             left_out + duplicate + far},
        Case{"lower_case",
             {"-L"},
             {{"caf\u00e9.txt", "1"}, {"dup.txt", "7"}, {"mixed.txt", "9"}, {"trail.txt", "5"}},
             left_out + duplicate + far},
        Case{"raw_names",
             {"--raw-names"},
             {{"CAF\x82.TXT", "1"}, {"DUP.TXT", "7"}, {"Mixed.Txt", "8"}, {"TRAIL.TXT", "5"}, {"mixed.txt", "9"}},
             left_out + duplicate + far}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace test
