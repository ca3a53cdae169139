// --list and --test with digests, and --json parsed back.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "vff_support.hpp"

namespace {

using namespace test;
using nlohmann::json;

// "abc" and the empty member have the digests everyone knows; ZEROS lies past
// the end, so its digests are those of three zero bytes.
const std::string digest_folder =
    FolderBuilder().member("ABC", "abc").member("EMPTY", "").entry("ZEROS", 1000, 3).bytes();

// Digests are written as lower-case hexadecimal, the form vff prints, because the expected output
// below is made by joining these strings. The same constants serve the listing, the test report
// and the JSON, so all three must agree on each digest.
const std::string md5_abc = "900150983cd24fb0d6963f7d28e17f72";
const std::string md5_empty = "d41d8cd98f00b204e9800998ecf8427e";
const std::string md5_zeros = "693e9af84d3dfcc71e640e005bdc5e2e";
const std::string sha1_abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string sha1_empty = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
const std::string sha1_zeros = "29e2dcfbb16f63bb0254df7585a15bb6fb5e927d";
const std::string sha256_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string sha256_empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string sha256_zeros = "709e80c88487a2411e1ee4dfb9f22a861492d20c4765150c0c794abd70f8147c";

// ZEROS starts at 1000 in a file of 163 bytes, so all 3 of its bytes lie past the end. The
// listing, the error stream of -t and the JSON problem must carry this same text.
const std::string zeros_warning =
    "its data runs 3 bytes past the end of the file (read as zeros): the copy is truncated";

// Runs one folder file through -l and then -t. The same warning is a remark on the member's row in
// the listing, with status 0, but a line on the error stream and status 1 when testing.
TEST(List, DigestsOfTheBytesAsExtractedZeroFillIncluded)
{
    TempDir dir;
    write_file(dir / "f.tv1", digest_folder);
    // The size of 163 is a header of 64 bytes, three entries of 32 and the 3 bytes of ABC. The
    // total of 6 bytes counts lengths as the entries state them, 3 + 0 + 3, so the bytes of ZEROS
    // count though the file does not hold them.
    const Result listed = run_vff(dir.path(), {"-l", "--hash=md5,sha256", "f.tv1"});
    // A digest column is as wide as its hexadecimal text. The heading "sha256" has 6 characters
    // and the digest 64, hence the 58 spaces of padding.
    EXPECT_EQ(listed.out, "f.tv1: 3 members, 6 bytes in a file of 163 bytes\n"
                          "     #      offset      length  md5                               sha256" +
                              std::string(58, ' ') + "  name\n" +
                              "     1         160           3  " + md5_abc + "  " + sha256_abc + "  ABC\n" +
                              "     2         163           0  " + md5_empty + "  " + sha256_empty + "  EMPTY\n" +
                              "     3        1000           3  " + md5_zeros + "  " + sha256_zeros +
                              "  ZEROS  (warning: " + zeros_warning + ")\n");
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.status, 0);

    const Result tested = run_vff(dir.path(), {"-t", "--hash=sha1", "f.tv1"});
    // With --hash, -t adds the digest to each member's verdict, and a member with a warning still
    // gets one.
    EXPECT_EQ(tested.out, "ABC: ok, sha1 " + sha1_abc + "\nEMPTY: ok, sha1 " + sha1_empty +
                              "\nZEROS: 1 warning, sha1 " + sha1_zeros +
                              "\nf.tv1: 3 members, 6 bytes: 1 warning\n");
    EXPECT_EQ(tested.err, "vff: f.tv1: ZEROS: warning: " + zeros_warning + "\n");
    EXPECT_EQ(tested.status, 1);
}

// A negative offset leaves no bytes to digest, unlike data past the end, which is read as zeros.
// The row keeps its columns by filling the digest with 40 dashes, the width of a SHA-1 in
// hexadecimal.
TEST(List, DigestColumnsOfAMemberThatCannotBeReadAreDashes)
{
    TempDir dir;
    write_file(dir / "f.tv1", FolderBuilder().entry("NEG", -4, 2).bytes());
    const Result result = run_vff(dir.path(), {"-l", "--hash=sha1", "f.tv1"});
    EXPECT_EQ(result.out, "f.tv1: 1 member, 2 bytes in a file of 96 bytes\n"
                          "     #      offset      length  sha1                                      name\n"
                          "     1          -4           2  " + std::string(40, '-') +
                              "  NEG  (error: its data (offset -4, length 2) runs outside offsets 0 to 2147483646, "
                              "where kelpo stops with \"Bad record number\")\n");
    // The error is part of the listing's row, and does not change the status of -l.
    EXPECT_EQ(result.status, 0);
}

// Builds one element of a "problems" array. Each inner pair begins with a string, which is what
// makes nlohmann-json read the braces as an object and not as an array of arrays.
json problem(const std::string& severity, const std::string& kind, const std::string& text)
{
    return {{"severity", severity}, {"kind", kind}, {"text", text}};
}

// Three files in one run give three lines in the order of the arguments: a folder file with a
// warning, a file that is no folder file, and one whose member name goes beyond ASCII. The lines
// must be the same for -l and -t.
TEST(Json, OneObjectPerFolderFileOnALineOfItsOwn)
{
    TempDir dir;
    write_file(dir / "f.tv1", digest_folder);
    write_file(dir / "n.tv1", "hello");
    // Byte 130 is é in code page 437; the raw bytes keep what is stored.
    write_file(dir / "g.tv1", FolderBuilder().member("\x82t\x82", "x").bytes());
    for (const std::string mode : {"-l", "-t"}) {
        SCOPED_TRACE(mode);
        // The digests are asked for as sha256,md5 while the expected object lists md5 first. That
        // makes no difference here, since json objects compare by key and value and not by the
        // order of writing.
        const Result result = run_vff(dir.path(), {mode, "--json", "--hash=sha256,md5", "f.tv1", "n.tv1", "g.tv1"});
        std::vector<json> lines;
        // The header has no step because the body moves start past each newline.
        for (std::size_t start = 0; start < result.out.size();) {
            const std::size_t end = result.out.find('\n', start);
            // Each object must end in a newline. This has to be an ASSERT: npos + 1 wraps to 0, so
            // going on after a failed find would start again at the first line and never end.
            ASSERT_NE(end, std::string::npos);
            lines.push_back(json::parse(result.out.substr(start, end - start)));
            start = end + 1;
        }
        const auto digests = [](const std::string& md5, const std::string& sha256) {
            return json{{"md5", md5}, {"sha256", sha256}};
        };
        // raw_name is the stored name in hexadecimal, two digits a byte, so "ABC" is 414243.
        // past_end counts the bytes of a member that the file lacks: 3 for ZEROS, but 0 for EMPTY,
        // whose offset of 163 is exactly the file's end. The warning belongs to the member, and
        // the folder's own list of problems stays empty.
        const json expected_f = {
            {"name", "f.tv1"},
            {"length", 163},
            {"count", 3},
            {"members",
             {{{"number", 1}, {"name", "ABC"}, {"raw_name", "414243"}, {"offset", 160}, {"length", 3}, {"past_end", 0},
               {"digests", digests(md5_abc, sha256_abc)}, {"problems", json::array()}},
              {{"number", 2}, {"name", "EMPTY"}, {"raw_name", "454d505459"}, {"offset", 163}, {"length", 0},
               {"past_end", 0}, {"digests", digests(md5_empty, sha256_empty)}, {"problems", json::array()}},
              {{"number", 3}, {"name", "ZEROS"}, {"raw_name", "5a45524f53"}, {"offset", 1000}, {"length", 3},
               {"past_end", 3}, {"digests", digests(md5_zeros, sha256_zeros)},
               {"problems", {problem("warning", "data_past_end", zeros_warning)}}}}},
            {"problems", json::array()},
        };
        // A file that is not a folder file still gets an object with the same keys. Its count is
        // null and not 0, which tells it apart from a folder file without members.
        const json expected_n = {
            {"name", "n.tv1"},
            {"length", 5},
            {"count", nullptr},
            {"members", json::array()},
            {"problems",
             {problem("error", "not_a_folder", "not a folder file: it does not begin with \"Velkrune File Folder\"")}},
        };
        // An ASSERT, since the lines below index the vector and would read outside it if a line
        // were lacking.
        ASSERT_EQ(lines.size(), 3u) << result.out;
        EXPECT_EQ(lines[0], expected_f);
        EXPECT_EQ(lines[1], expected_n);
        EXPECT_EQ(lines[2]["members"][0]["name"], "\u00e9t\u00e9");
        EXPECT_EQ(lines[2]["members"][0]["raw_name"], "827482");
        // The one file that is not a folder file sets the status of the whole run to 2, though the
        // two others are still reported in full.
        EXPECT_EQ(result.status, 2);
    }
}

TEST(Json, WithoutDigestsTheDigestsAreEmpty)
{
    TempDir dir;
    write_file(dir / "f.tv1", FolderBuilder().member("A.DAT", "1").bytes());
    const Result result = run_vff(dir.path(), {"--json", "-l", "f.tv1"});
    const json object = json::parse(result.out);
    // The object is not const, so looking up a key it lacks would insert null. Null does not equal
    // an empty object, so this also fails if "digests" is left out altogether.
    EXPECT_EQ(object["members"][0]["digests"], json::object());
    EXPECT_EQ(result.status, 0);
}

// Byte for byte what nlohmann-json writes of the same values (its key order,
// its escapes), whatever the names hold: quotes, backslashes, code page 437
// beyond ASCII, a folder file named with bytes that are not UTF-8.
TEST(Json, EachLineIsWhatTheLibraryWritesOfItsValues)
{
    // The names need JSON escapes or conversion to Unicode, one is empty, and PAST.DAT brings in a
    // problem object, whose text and keys are compared too.
    const std::string odd = FolderBuilder()
                                .member("Q\"UO\\TE", "q")
                                .member("\x01\x7f\x80\xff", "c")
                                .member("TAB\tX", "t")
                                .member("", "e")
                                .entry("PAST.DAT", 1000, 3)
                                .bytes();
    TempDir dir;
    write_file(dir / "f.tv1", odd);
    write_file(dir / "\xff\\.tv1", odd);
    for (const std::string mode : {"-l", "-t"}) {
        SCOPED_TRACE(mode);
        const Result result = run_vff(dir.path(), {mode, "--json", "--hash=sha1", "f.tv1", "\xff\\.tv1"});
        std::size_t lines = 0;
        for (std::size_t start = 0; start < result.out.size(); ++lines) {
            const std::size_t end = result.out.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            const std::string line = result.out.substr(start, end - start);
            // Parsing drops spacing, key order and the choice of escapes, and dump() puts back the
            // library's own. The text therefore survives the round trip only if vff wrote it
            // exactly as the library does.
            EXPECT_EQ(json::parse(line).dump(), line);
            start = end + 1;
        }
        // Without this count, a run that printed nothing would pass, as the loop would compare no
        // line.
        EXPECT_EQ(lines, 2u);
    }
}

// The peak resident memory, in KiB, of vff run in `dir` with its output
// thrown away.
long peak_kib(const fs::path& dir, const std::vector<std::string>& args)
{
    // vff is started by hand here because wait4 reports the resources of the one child it reaps,
    // apart from other children of the test program.
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    // The child must leave through execv or _exit. Returning would let a second copy of the test
    // program carry on with the remaining tests.
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(null, 1);
        // The pointers refer to the strings in args, which outlive the call. execv takes pointers
        // to non-const char, hence the casts.
        std::vector<char*> argv{const_cast<char*>(VFF_BINARY)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // The child has already changed directory, so a relative VFF_BINARY would be looked up
        // from dir. execv returns only when it fails, and then the child ends with 127.
        execv(VFF_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // Any status but 0 gives -1, including the 1 that vff uses for warnings, so a folder file
    // measured here has to be free of problems.
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// Each member's object is written as it is made: --json of 32,767 members,
// with three digests, takes about the memory of the plain listing.
TEST(List, JsonOfManyMembersTakesTheMemoryOfTheListing)
{
    if (windows) GTEST_SKIP() << "the memory of the Windows build is Wine's";
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer holds freed memory back from reuse";
#endif
    FolderBuilder builder;
    // The numbered names are all different, and with 64 bytes of data each the folder file comes
    // to about 3 MB: 64 + 32767 * (32 + 64) bytes.
    for (int i = 0; i < 32767; ++i) builder.member("M" + std::to_string(i), pattern(64));
    TempDir dir;
    write_file(dir / "f.tv1", builder.bytes());
    const long listing = peak_kib(dir.path(), {"-l", "f.tv1"});
    // The listing's peak is the base of the bound below, so a failed run, which gives -1, must
    // stop the test here.
    ASSERT_GT(listing, 0);
    for (const auto& args : {std::vector<std::string>{"-l", "--json", "f.tv1"},
                              {"-t", "--json", "--hash=md5,sha1,sha256", "f.tv1"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        // The allowance of 8 MiB is about 256 bytes for each of the 32,767 members. The three
        // digests alone take 136 characters in hexadecimal (32 + 40 + 64), before any key or name.
        EXPECT_LT(peak_kib(dir.path(), args), listing + 8 * 1024) << "the plain listing took " << listing << " KiB";
    }
}

}  // namespace

namespace {

// --names lists the files that extraction writes, in directory order, and
// warns of every member and entry it leaves out, so that a rebuild from the
// list is never silently shorter.
TEST(List, NamesAreTheFilesExtractionWritesAndEachOneLeftOutIsAWarning)
{
    // The cut at 99 leaves the header, the whole first entry and 3 bytes of the second. Those 3
    // bytes are "B.D", which becomes the second name, while the third entry lies wholly outside.
    const std::string cut_short =
        FolderBuilder().member("A.DAT", "a").entry("B.DAT", 0, 1).entry("C.DAT", 0, 1).bytes().substr(0, 64 + 32 + 3);
    // Both cut cases end at 99, but three entries should reach 160 and two only 128, so one
    // warning counts an entry outside the file and the other speaks of a last entry cut short. In
    // the first case the trailing spaces of "a.dat  " are dropped from the name. Duplicates are
    // listed once per member, as "A.DAT" is in the last case.
    const struct {
        const char* what;
        std::string folder;
        test::Expected expected;
    } cases[] = {
        {"refused names and bad records",
         FolderBuilder().member("A.DAT", "a").member("A*B", "b").entry("NEG.DAT", -5, 2).member("a.dat  ", "c")
             .bytes(),
         {"A.DAT\na.dat\n",
          "vff: f.tv1: A*B: warning: left out: the name holds a wildcard (* ?)\n"
          "vff: f.tv1: NEG.DAT: warning: left out: its data (offset -5, length 2) runs outside offsets 0 to "
          "2147483646, where kelpo stops with \"Bad record number\"\n",
          1}},
        {"a cut directory",
         cut_short,
         {"A.DAT\nB.D\n",
          "vff: f.tv1: warning: the directory of 3 entries runs past the end of the file (it ends at 160, the file "
          "at 99): 1 entry outside it\n",
          1}},
        {"a cut entry, read with zeros",
         FolderBuilder().entry("A.DAT", 0, 1).entry("B.DAT", 0, 1).bytes().substr(0, 64 + 32 + 3),
         {"A.DAT\nB.D\n",
          "vff: f.tv1: warning: the directory of 2 entries runs past the end of the file (it ends at 128, the file "
          "at 99): its last entry is cut short\n",
          1}},
        {"all written", FolderBuilder().member("A.DAT", "a").member("A.DAT", "b").bytes(), {"A.DAT\nA.DAT\n", "", 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        write_file(dir / "f.tv1", c.folder);
        expect_run(dir.path(), {"-l", "--names", "f.tv1"}, c.expected);
        // Each name listed is a file that extraction writes, and no other
        // (on Windows names equal but for case are one file).
        run_vff(dir.path(), {"-q", "-d", "out", "f.tv1"});
        const auto file_key = [](std::string name) {
            if (test::windows) std::transform(name.begin(), name.end(), name.begin(), [](char c) { return std::tolower(c); });
            return name;
        };
        // A set, because two members of one name end up as one file: "A.DAT" listed twice has to
        // match a single A.DAT on disk.
        std::set<std::string> listed;
        // find sets end before the condition tests it, and the text after the last newline, here
        // empty, is not taken for a name.
        for (std::size_t at = 0, end; (end = c.expected.out.find('\n', at)) != std::string::npos; at = end + 1) {
            listed.insert(file_key(c.expected.out.substr(at, end - at)));
        }
        std::set<std::string> written;
        // Each case extracts at least A.DAT, so "out" exists; the iterator would throw on a
        // missing directory. Its order is unspecified, which the set evens out.
        for (const auto& file : std::filesystem::directory_iterator(dir / "out")) {
            written.insert(file_key(file.path().filename().string()));
        }
        EXPECT_EQ(listed, written);
    }
}

}  // namespace
