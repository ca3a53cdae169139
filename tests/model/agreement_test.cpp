// Every reader says the same of random and odd folder files: vff -l --json,
// vff -t, libvff (1.2's calls), the Python package and the page's module give
// the same problems on the same members, the same output names and the same
// bytes, vff -d writes each member where they say, and vff -l --names lists
// what it writes. A table of odd
// shapes, then a seeded run.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "odd_folders.hpp"
#include "reader_agreement.hpp"
#include "support.hpp"

namespace test {
namespace {

using agreement::Account;

// The page's module, where its build directory is.
std::optional<fs::path> page_directory()
{
    const char* given = std::getenv("VFF_PAGE");
    const fs::path page = given != nullptr ? fs::path(given) : fs::path(VFF_PAGE_DEFAULT);
    if (fs::exists(page / "folder.js") && fs::exists(page / "vff.js") && fs::exists(NODE_EXECUTABLE)) return page;
    return std::nullopt;
}

std::vector<std::string> python_environment()
{
    std::vector<std::string> environment = {"PYTHONPATH=" PYTHON_PACKAGE, "PYTHONDONTWRITEBYTECODE=1"};
    // The interpreter's own leaks are none of the test's.
    if (std::string(PYTHON_PRELOAD).size() > 0) environment.insert(environment.end(), {PYTHON_PRELOAD, "ASAN_OPTIONS=detect_leaks=0"});
    return environment;
}

// A reader script's accounts of the folder files at `paths`, one each.
std::vector<Account> script_accounts(const std::string& reader, const std::string& program, const std::string& script,
                                     const std::vector<std::string>& paths, std::vector<std::string> environment,
                                     const fs::path& dir)
{
    std::vector<std::string> arguments = {script};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    RunOptions options;
    options.environment = std::move(environment);
    const Result result = run_binary(program, dir, arguments, options);
    EXPECT_EQ(result.status, 0) << reader << ": " << result.err;
    std::vector<Account> accounts = agreement::script_accounts(reader, result.out);
    EXPECT_EQ(accounts.size(), paths.size()) << reader << " told of " << accounts.size() << " folder files:\n" << result.out;
    accounts.resize(paths.size(), Account{reader, std::nullopt});
    return accounts;
}

// Every reader on each of `folders`; the disagreements, each with the folder file it is of.
std::vector<std::string> disagreements_on(const std::vector<std::string>& folders)
{
    const TempDir dir;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        paths.push_back((dir / ("f" + std::to_string(i) + ".tv1")).string());
        write_file(paths.back(), folders[i]);
    }
    std::vector<std::vector<Account>> scripted = {script_accounts(
        "the Python package", PYTHON_EXECUTABLE, PYTHON_READERS, paths,
        python_environment(), dir.path())};
    if (const auto page = page_directory()) {
        scripted.push_back(script_accounts("the page's module", NODE_EXECUTABLE, NODE_READERS, paths,
                                           {"VFF_PAGE=" + page->string()}, dir.path()));
        // Its members' fileName is only where vff -d writes one.
        for (Account& account : scripted.back()) account.names_extracted_only = true;
    }
    std::vector<std::string> all;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string name = "f" + std::to_string(i) + ".tv1";
        const fs::path out = dir / ("out" + std::to_string(i));
        run_binary(VFF_BINARY, dir.path(), {"-q", "--allow-overlap", "-d", out.string(), name});
        const Result names = run_binary(VFF_BINARY, dir.path(), {"-l", "--names", name});
        const agreement::VffSaid said{name,
                                      run_binary(VFF_BINARY, dir.path(), {"-l", "--json", name}).out,
                                      run_binary(VFF_BINARY, dir.path(), {"-t", name}).err,
                                      names.out,
                                      names.status,
                                      agreement::tree_of(out)};
        std::vector<Account> others;
        for (const auto& accounts : scripted) others.push_back(accounts[i]);
        for (const std::string& line : agreement::disagreements(folders[i], said, others)) all.push_back(line);
    }
    return all;
}

TEST(ReaderAgreement, OddShapesAreTheSameToEveryReader)
{
    if (!page_directory()) {
        std::fprintf(stderr, "the page's module is left out: no web build at %s (VFF_PAGE names another), or no %s\n",
                     VFF_PAGE_DEFAULT, NODE_EXECUTABLE);
    }
    const std::vector<std::string> shapes = {
        FolderBuilder().member("DUP.DAT", "1").member("dup.dat", "2").member("X.DAT", "3").member("X.DAT", "4").bytes(),
        FolderBuilder().member("A.TXT", "a").member("A.TXT ", "b").member("A.TXT.", "c").member("a.txt  ", "d").bytes(),
        FolderBuilder().member("A:B", "x").member("A*", "y").member("\x01X", "z").member("CON", "c").member("", "e").bytes(),
        FolderBuilder().entry("PAST.END", 96, 50).bytes(),
        FolderBuilder().entry("NEG.LEN", 96, -5).entry("NEG.OFF", -1, 5).entry("NEG.EMPTY", -1, 0).bytes(),
        FolderBuilder().entry("BOUND", 2'147'483'646 - 9, 10).entry("OVER", 2'147'483'646 - 9, 11).bytes(),
        FolderBuilder().entry("HEADER", 0, 64).entry("DIR", 64, 64).entry("SHARED", 0, 64).bytes(),
        FolderBuilder().member("DUP.DAT", "1").entry("DUP.DAT", -1, 5).bytes(),  // the later duplicate left out
        FolderBuilder().member("A.TXT", "a").member("B.TXT", "b").member("C.TXT", "c").bytes().substr(0, 106),
    };
    for (const std::string& line : disagreements_on(shapes)) ADD_FAILURE() << line;
}

TEST(ReaderAgreement, RandomFolderFilesAreTheSameToEveryReader)
{
    SeededChoices choices(28);
    std::vector<std::string> folders;
    while (folders.size() < 60) {
        // The largest directories are the fuzz target's: here they would take most of the time.
        if (std::string bytes = odd_folder(choices).bytes; bytes.size() < 1'000'000) folders.push_back(std::move(bytes));
    }
    std::size_t told = 0;
    for (const std::string& line : disagreements_on(folders)) {
        if (++told <= 25) ADD_FAILURE() << line;
    }
    EXPECT_EQ(told, 0u) << "disagreements";
}

}  // namespace
}  // namespace test
