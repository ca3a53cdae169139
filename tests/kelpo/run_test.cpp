// The run from banner to folder check, through the built binary.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "kelpo_support.hpp"

namespace {

using test::banner;
using test::FolderBuilder;
using test::report;
using test::run_kelpo;
using test::TempDir;
using test::write_file;

const std::string usage = "Usage: kelpo [file to extract]\r\nExample: kelpo orvimap.tv1\r\n";
const std::string not_folder = " is not a Velkrune File Folder file\r\n";

TEST(Run, WithoutArgumentShowsUsageAndTouchesNothing)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"   "}, {"", " "}, {"\r"}}) {
        if (test::windows && !args.empty()) continue;  // test::wine_quotes
        TempDir dir;
        const auto result = run_kelpo(dir.path(), args);
        EXPECT_EQ(result.out, banner + usage);
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(dir.names().empty());
    }
}

TEST(Run, MissingOrEmptyFolderFileCannotBeFound)
{
    TempDir dir;
    auto result = run_kelpo(dir.path(), {"orvimap.tv1"});
    EXPECT_EQ(result.out, banner + "Can't find ORVIMAP.TV1\r\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(dir.names().empty());

    write_file(dir / "empty.tv1", "");
    result = run_kelpo(dir.path(), {"empty.tv1"});
    EXPECT_EQ(result.out, banner + "Can't find EMPTY.TV1\r\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"empty.tv1"});
}

TEST(Run, ArgumentIsTheTailUpperCasedWithItsBlanks)
{
    TempDir dir;
    write_file(dir / "A B", "not a folder");
    write_file(dir / "x.tv1 ", "not a folder");
    const struct {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{"a", "b"}, banner + "A B" + not_folder, 1},
        {{"  a b"}, banner + "A B" + not_folder, 1},
        {{"x.tv1 "}, banner + "X.TV1 " + not_folder, 1},
        {{"a b\rmore"}, banner + "A B" + not_folder, 1},
        {{"missing.tv1  "}, banner + "Can't find MISSING.TV1  \r\n", 1},
        {{"\tq\xe9"}, banner + "Can't find \tQ\xe9\r\n", 1},
    };
    for (const auto& c : cases) {
        if (test::windows && c.args.size() == 1) continue;  // test::wine_quotes
        const auto result = run_kelpo(dir.path(), c.args);
        EXPECT_EQ(result.out, c.out) << c.args[0];
        EXPECT_EQ(result.status, c.status) << c.args[0];
    }
}

TEST(Run, OnlyTheExactMagicMakesAFolderFile)
{
    TempDir dir;
    const std::string magic = "Velkrune File Folder";
    const struct {
        std::string bytes;
        std::string out;
    } cases[] = {
        {"hello", banner + "F.TV1" + not_folder},
        {"Velkrune File Folde", banner + "F.TV1" + not_folder},
        {"velkrune File Folder" + std::string(44, '\0'), banner + "F.TV1" + not_folder},
        {magic, banner},
        {magic + std::string(15, '\0'), banner},
        {test::header(0), banner},
        {test::header(-32768), banner},
        {test::header(-1) + std::string(64, 'x'), banner},
    };
    for (const auto& c : cases) {
        write_file(dir / "f.tv1", c.bytes);
        const auto result = run_kelpo(dir.path(), {"f.tv1"});
        EXPECT_EQ(result.out, c.out) << c.bytes;
        EXPECT_EQ(result.status, c.out == banner ? 0 : 1) << c.bytes;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"f.tv1"});
        EXPECT_EQ(test::read_file(dir / "f.tv1"), c.bytes);
    }
}

TEST(Run, FolderFileIsFoundWhateverItsCase)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "Game" / "DATA");
    write_file(dir / "Game" / "DATA" / "OrviMap.Tv1", test::header(0));
    for (const std::string arg : {"game/data/orvimap.tv1", "GAME\\Data\\ORVIMAP.TV1", "./Game//DATA/OrviMap.Tv1"}) {
        const auto result = run_kelpo(dir.path(), {arg});
        EXPECT_EQ(result.out, banner) << arg;
        EXPECT_EQ(result.status, 0) << arg;
    }
    const auto absolute = run_kelpo("/", {(dir / "game/data/orvimap.tv1").string()});
    EXPECT_EQ(absolute.status, 0);
}

TEST(Run, UnopenableFolderFileEndsInAReport)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "data");
    write_file(dir / "plain", "x");
    write_file(dir / "locked.tv1", test::header(0));
    chmod((dir / "locked.tv1").c_str(), 0);
    const struct {
        std::string arg;
        std::string message;
        bool unprivileged = false;
    } cases[] = {
        // Windows has a C: drive; Q: it has not.
        {test::windows ? "q:orvimap.tv1" : "c:orvimap.tv1", "Device unavailable"},
        {"nodir\\orvimap.tv1", "Path not found"},
        {"plain/orvimap.tv1", "Path not found"},
        {"data", "Path/File access error"},
        {"data\\", "Path/File access error"},
        {"*.tv1", "Bad file name"},
        {"orvimap.tv?", "Bad file name"},
        {std::string(300, 'x'), "Bad file name"},
        {"locked.tv1", "Path/File access error", true},
    };
    for (const auto& c : cases) {
        if (test::windows && c.unprivileged) continue;  // test::wine_root
        test::RunOptions options;
        options.unprivileged = c.unprivileged;
        const auto result = run_kelpo(dir.path(), {c.arg}, options);
        EXPECT_EQ(result.out, banner + report(c.message, "007B")) << c.arg;
        EXPECT_EQ(result.status, 2) << c.arg;
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"data", "locked.tv1", "plain"}));
}

}  // namespace
