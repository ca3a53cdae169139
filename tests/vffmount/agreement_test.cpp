// For random and odd folder files, the mounted tree is the tree that vff -d
// writes, byte for byte, with each naming option.

#include <gtest/gtest.h>

#include "mount_support.hpp"
#include "odd_folders.hpp"

namespace test {
namespace {

TEST(Agreement, TheMountedTreeIsTheTreeThatVffExtractionWrites)
{
    SKIP_WITHOUT_FUSE();
    SeededChoices choices(23);
    for (int round = 0; round < 40; ++round) {
        const TempDir dir;
        const std::string folder = odd_folder(choices).bytes;
        write_file(dir / "f.tv1", folder);
        fs::create_directory(dir / "mnt");
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"-L"}, std::vector<std::string>{"--raw-names"}}) {
            std::vector<std::string> extract = options;
            // The mount has no output limits: shared data is shown as often as it is shared.
            extract.insert(extract.end(), {"-q", "--allow-overlap", "-d", "out", "f.tv1"});
            run_binary(vff_binary, dir.path(), extract);
            const Mount mount("f.tv1", dir / "mnt", options);
            ASSERT_TRUE(is_mounted(dir / "mnt")) << mount.result().err;
            ASSERT_EQ(tree_of(dir / "mnt"), tree_of(dir / "out"))
                << "round " << round << " with " << (options.empty() ? "no option" : options[0]) << ": " << described(folder);
            fs::remove_all(dir / "out");
        }
    }
}

// The members on either side of the offset bound and of offset 0.
TEST(Agreement, AtTheOffsetBoundTheTreeIsVffs)
{
    SKIP_WITHOUT_FUSE();
    const TempDir dir;
    write_file(dir / "f.tv1", FolderBuilder()
                                  .entry("LAST.BIN", 2'147'483'646 - 9, 10)
                                  .entry("OVER.BIN", 2'147'483'646 - 9, 11)
                                  .entry("NEG.BIN", -1, 5)
                                  .entry("NEG.EMPTY", -1, 0)
                                  .bytes());
    fs::create_directory(dir / "mnt");
    run_binary(vff_binary, dir.path(), {"-q", "-d", "out", "f.tv1"});
    const Mount mount("f.tv1", dir / "mnt");
    EXPECT_EQ(tree_of(dir / "mnt"),
              (std::vector<std::pair<std::string, std::string>>{{"LAST.BIN", std::string(10, '\0')}, {"NEG.EMPTY", ""}}));
    EXPECT_EQ(tree_of(dir / "mnt"), tree_of(dir / "out"));
}

}  // namespace
}  // namespace test
