// For random folder files, the mounted tree is the tree that vff -d writes,
// byte for byte, with each naming option.

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "mount_support.hpp"

namespace test {
namespace {

// Names drawn from bytes that each rule cares about: case, blanks, a dot,
// code page 437 letters, refused characters and control bytes; often a name
// seen before, or one that differs from it only by case or trailing blanks.
std::string random_name(std::mt19937& random, const std::vector<std::string>& earlier)
{
    static const std::string plain = "AABBCab0._~ \x82\x9a\xe1";
    static const std::string refused = "*?/\\:\x01\x7f";
    if (!earlier.empty() && random() % 3 == 0) {
        std::string name = earlier[random() % earlier.size()];
        if (random() % 2 == 0 && name.size() < 12) name += ' ';
        if (random() % 2 == 0 && !name.empty()) name[0] = static_cast<char>(name[0] ^ 0x20);
        return name;
    }
    std::string name;
    for (std::size_t n = random() % 13; n > 0; --n) name += plain[random() % plain.size()];
    if (random() % 8 == 0) name.insert(random() % (name.size() + 1), 1, refused[random() % refused.size()]);
    return name;
}

// Data laid out one member after another with gaps (so that no two share
// bytes, which extraction would refuse as a folder file built to multiply
// itself), now and then far past the end of the file, before its start or
// near the offset bound; lengths mostly small, some empty or negative.
std::pair<std::int32_t, std::int32_t> random_extent(std::mt19937& random, std::int32_t& cursor)
{
    const std::int32_t length = random() % 8 == 0 ? -static_cast<std::int32_t>(random() % 3)
                                                  : static_cast<std::int32_t>(random() % 3000);
    switch (random() % 10) {
    case 0: return {1'000'000 + static_cast<std::int32_t>(random() % 100), length};
    case 1: return {-static_cast<std::int32_t>(random() % 100) - 1, length};
    case 2: return {2'147'483'646 - static_cast<std::int32_t>(random() % 200), length};
    default: break;
    }
    const std::int32_t offset = cursor + static_cast<std::int32_t>(random() % 50);
    cursor = offset + std::max(length, 0);
    return {offset, length};
}

std::string random_folder(std::mt19937& random)
{
    const auto count = static_cast<std::int16_t>(random() % 40);
    const std::int32_t directory_end = 64 + 32 * count;
    std::int32_t cursor = directory_end;
    FolderBuilder builder;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(random_name(random, names));
        const auto [offset, length] = random_extent(random, cursor);
        builder.entry(names.back(), offset, length);
    }
    std::string bytes = builder.bytes();
    // The last members may run past the end; now and then the file ends
    // inside its directory.
    const auto size = static_cast<std::size_t>(std::max(directory_end, cursor - static_cast<std::int32_t>(random() % 2000)));
    bytes += pattern(size - bytes.size());
    if (count > 0 && random() % 5 == 0) bytes.resize(64 + random() % (32 * static_cast<unsigned>(count)));
    return bytes;
}

TEST(Agreement, TheMountedTreeIsTheTreeThatVffExtractionWrites)
{
    SKIP_WITHOUT_FUSE();
    std::mt19937 random(23);
    for (int round = 0; round < 40; ++round) {
        const TempDir dir;
        write_file(dir / "f.tv1", random_folder(random));
        fs::create_directory(dir / "mnt");
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"-L"}, std::vector<std::string>{"--raw-names"}}) {
            std::vector<std::string> extract = options;
            extract.insert(extract.end(), {"-q", "-d", "out", "f.tv1"});
            run_binary(vff_binary, dir.path(), extract);
            const Mount mount("f.tv1", dir / "mnt", options);
            ASSERT_TRUE(is_mounted(dir / "mnt")) << mount.result().err;
            ASSERT_EQ(tree_of(dir / "mnt"), tree_of(dir / "out"))
                << "round " << round << " with " << (options.empty() ? "no option" : options[0]);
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
