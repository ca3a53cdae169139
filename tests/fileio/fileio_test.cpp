/*
 * Exercises the file access layer against real files: reads and copies within an offset bound,
 * refusals, atomic replacement, and directories opened or made. Fixture tests start with an empty
 * scratch directory and pass its descriptor, wrapped as a Directory, to the functions that look
 * names up. Failures come back as fileio::Error, which error_of turns into an errno value to
 * compare. Output is closed before its bytes are read back by path. The last test changes the
 * process-wide table of system calls and must put it back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "fileio/dos_open.hpp"
#include "fileio/system_posix.hpp"
#include "support.hpp"

namespace {

using fileio::Operation;

// error_of compares the step in a caught error with this one, so a call that fails under a
// different step is noticed even when its errno is right.
constexpr fileio::Step somewhere{0x16A};
// The bound the folder format gives every read.
constexpr std::int64_t last = 2'147'483'646;

// A scratch directory opened as the directory a run works in.
class FileAccess : public ::testing::Test {
protected:
    // O_PATH gives a descriptor that serves as a starting point for lookups but cannot itself be
    // read. The initialisers depend on one another: dir_ must exist before its path is opened, and
    // fd_ before here_ takes it.
    FileAccess() : fd_(open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), here_(fd_) {}
    // The body runs before the members are destroyed, so the descriptor is closed while dir_ still
    // exists.
    ~FileAccess() override { close(fd_); }

    // Writing the file first is what makes the dereference valid: for a missing name
    // open_for_reading returns an empty optional.
    fileio::File open_existing(const std::string& name, const std::string& bytes)
    {
        test::write_file(dir_ / name, bytes);
        return std::move(*fileio::open_for_reading(here_, name, somewhere));
    }

    // The system error that `operation` raises, with the step it was given.
    template <class F>
    static unsigned long error_of(F&& operation)
    {
        try {
            operation();
        } catch (const fileio::Error& error) {
            EXPECT_EQ(error.step, somewhere);
            return error.system_error;
        }
        // Reached only when nothing was thrown. The 0 returned is no errno value, so the caller's
        // comparison fails as well.
        ADD_FAILURE() << "no failure";
        return 0;
    }

    test::TempDir dir_;
    int fd_;
    fileio::Directory here_;
};

// The length comes from the span, so zero bytes are kept; a string built from the pointer alone
// would end at the first one.
std::string text(std::span<const std::byte> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST_F(FileAccess, ReadsPastTheEndYieldZeros)
{
    // Four bytes from offset 8 of a ten-byte file are the two that exist, "89", and two zeros. The
    // array starts uninitialised, so the zeros must come from read itself. Offset `last` is still
    // accepted: the bound includes it.
    fileio::File file = open_existing("F", "0123456789");
    std::array<std::byte, 4> value;
    file.read(value, 8, last, somewhere);
    EXPECT_EQ(text(value), std::string("89\0\0", 4));
    file.read(value, last, last, somewhere);
    EXPECT_EQ(text(value), std::string(4, '\0'));
}

TEST_F(FileAccess, OffsetsOutsideTheBoundFailBeforeTheFileIsTouched)
{
    fileio::File file = open_existing("F", "0123456789");
    // The 'x' is a marker: finding it still there after three refusals shows that none of them
    // wrote to the buffer. The smallest refused offset above the range is last + 1, or 2147483647.
    std::array<std::byte, 1> value{std::byte{'x'}};
    EXPECT_EQ(error_of([&] { file.read(value, -1, last, somewhere); }), EOVERFLOW);
    EXPECT_EQ(error_of([&] { file.read(value, INT32_MIN, last, somewhere); }), EOVERFLOW);
    EXPECT_EQ(error_of([&] { file.read(value, last + 1, last, somewhere); }), EOVERFLOW);
    EXPECT_EQ(value[0], std::byte{'x'});
}

TEST_F(FileAccess, AMissingFileIsNoFailureAndStaysMissing)
{
    // Absence is reported as an empty optional, not as an Error, and the empty listing shows that
    // the attempt created nothing.
    EXPECT_FALSE(fileio::open_for_reading(here_, "MISSING", somewhere).has_value());
    EXPECT_TRUE(dir_.names().empty());
}

TEST_F(FileAccess, LengthIsTheTrueSize)
{
    EXPECT_EQ(open_existing("EMPTY", "").length(somewhere), 0);
    test::write_file(dir_ / "BIG", "");
    // The size is 4294967297, one more than 32 bits can count, so a length cut to 32 bits would
    // come out as 1. Extending with truncate avoids writing that many bytes.
    ASSERT_EQ(truncate((dir_ / "BIG").c_str(), (std::int64_t{1} << 32) + 1), 0);
    EXPECT_EQ(fileio::open_for_reading(here_, "BIG", somewhere)->length(somewhere), (std::int64_t{1} << 32) + 1);
}

TEST_F(FileAccess, WritingEmptiesAnExistingFileFirst)
{
    fileio::File source = open_existing("SOURCE", "0123456789");
    // The old content is longer than the new: without emptying, the ten digits would be followed
    // by 90 leftover z's.
    test::write_file(dir_ / "OUT", std::string(100, 'z'));
    fileio::File out = fileio::open_for_writing(here_, "OUT", somewhere);
    out.copy_from(source, 0, 10, last, somewhere, somewhere);
    out.close(somewhere);
    EXPECT_EQ(test::read_file(dir_ / "OUT"), "0123456789");
}

TEST_F(FileAccess, CopyStopsAtTheOffsetBoundAfterTheBytesBeforeIt)
{
    fileio::File source = open_existing("SOURCE", "0123456789");
    fileio::File out = fileio::open_for_writing(here_, "OUT", somewhere);
    // Offsets last - 2, last - 1 and last are allowed, which makes three bytes, all zeros because
    // the source ends at 10. The fourth would lie at last + 1 and raises EOVERFLOW, yet the three
    // already copied stay in the output.
    EXPECT_EQ(error_of([&] { out.copy_from(source, last - 2, 5, last, somewhere, somewhere); }), EOVERFLOW);
    out.close(somewhere);
    EXPECT_EQ(test::read_file(dir_ / "OUT"), std::string(3, '\0'));
}

TEST_F(FileAccess, WritingRefusesWhatMayNotBeReplacedAndTheFileToKeep)
{
    fileio::File source = open_existing("SOURCE", "0123456789");
    std::filesystem::create_directory(dir_ / "DIR");
    ASSERT_EQ(mkfifo((dir_ / "FIFO").c_str(), 0666), 0);
    // ALIAS is a second hard link to SOURCE, so comparing names would miss it; only the file's
    // identity shows that writing there would destroy the source.
    ASSERT_EQ(link((dir_ / "SOURCE").c_str(), (dir_ / "ALIAS").c_str()), 0);
    const struct {
        const char* name;
        unsigned long error;
    } cases[] = {{"DIR", EISDIR}, {"FIFO", EEXIST}, {"SOURCE", EBUSY}, {"ALIAS", EBUSY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of([&] { fileio::open_for_writing(here_, c.name, somewhere, source.identity()); }), c.error);
    }
    // A refusal that came after the file had been emptied would still give EBUSY; this catches it.
    EXPECT_EQ(test::read_file(dir_ / "SOURCE"), "0123456789");
}

TEST_F(FileAccess, WritesAppendAtTheCurrentOffset)
{
    fileio::File out = fileio::open_for_writing(here_, "OUT", somewhere);
    // The explicit count of 3 leaves out the literal's terminating zero, which would otherwise
    // land between the two pieces.
    out.write(std::as_bytes(std::span("abc", 3)), somewhere);
    out.write(std::as_bytes(std::span("de", 2)), somewhere);
    out.sync(somewhere);
    out.close(somewhere);
    EXPECT_EQ(test::read_file(dir_ / "OUT"), "abcde");
}

TEST_F(FileAccess, IdentityTellsTheSameFileUnderAnyName)
{
    fileio::File source = open_existing("SOURCE", "x");
    ASSERT_EQ(link((dir_ / "SOURCE").c_str(), (dir_ / "ALIAS").c_str()), 0);
    EXPECT_EQ(fileio::identity_at(here_, "ALIAS", somewhere), source.identity());
    EXPECT_EQ(fileio::identity_at(here_, "MISSING", somewhere), std::nullopt);
}

// A new file stands under its name whole or not at all.
TEST_F(FileAccess, NewFilesAppearOnlyWhenCommitted)
{
    test::write_file(dir_ / "OLD", "old bytes");
    ASSERT_EQ(symlink("OLD", (dir_ / "LINK").c_str()), 0);
    std::filesystem::create_directory(dir_ / "DIR");
    {
        fileio::NewFile abandoned = fileio::NewFile::create(here_, somewhere);
        abandoned.file().write(std::as_bytes(std::span("half", 4)), somewhere);
        // Where the system makes files without a name, nothing shows at all.
        EXPECT_EQ(dir_.names().size(), abandoned.temporary_name().empty() ? 3u : 4u);
    }
    // Leaving the block destroyed the uncommitted file, so only the three names made above may
    // remain.
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"DIR", "LINK", "OLD"}));
    for (const char* name : {"OLD", "LINK", "NEW"}) {
        SCOPED_TRACE(name);
        fileio::NewFile file = fileio::NewFile::create(here_, somewhere);
        file.file().write(std::as_bytes(std::span("new", 3)), somewhere);
        file.commit(name, somewhere);
        EXPECT_EQ(test::read_file(dir_ / name), "new");
        // By LINK's turn OLD already holds "new", so reading through a surviving link would pass
        // too. This check proves that commit replaced the link itself instead of following it.
        EXPECT_FALSE(std::filesystem::is_symlink(dir_ / name));
    }
    fileio::NewFile refused = fileio::NewFile::create(here_, somewhere);
    EXPECT_EQ(error_of([&] { refused.commit("DIR", somewhere); }), EISDIR);
}

TEST_F(FileAccess, WritesAfterAHoleLandPastIt)
{
    fileio::File source = open_existing("SOURCE", "abc");
    fileio::File out = fileio::open_for_writing(here_, "OUT", somewhere);
    // Only 3 of the 100000 bytes exist in the source; the rest read as zeros. The output offset
    // must still advance to 100000, or "end" would land right after "abc".
    out.copy_from(source, 0, 100'000, last, somewhere, somewhere);
    out.write(std::as_bytes(std::span("end", 3)), somewhere);
    out.close(somewhere);
    EXPECT_EQ(test::read_file(dir_ / "OUT"), "abc" + std::string(100'000 - 3, '\0') + "end");
}

TEST_F(FileAccess, PlainPathsAreFoundAsTyped)
{
    test::write_file(dir_ / "Mixed.Dat", "bytes");
    std::filesystem::create_directory(dir_ / "DIR");
    EXPECT_EQ(error_of([&] { fileio::open_existing(here_, "MIXED.DAT", somewhere); }), ENOENT);
    EXPECT_EQ(fileio::open_existing(here_, "Mixed.Dat", somewhere).length(somewhere), 5);
    EXPECT_EQ(error_of([&] { fileio::open_existing(here_, "DIR", somewhere); }), EISDIR);
    // look_at accepts a directory, which open_existing refuses with EISDIR. For a missing name it
    // raises ENOENT, where identity_at returns nullopt.
    EXPECT_TRUE(fileio::look_at(here_, "DIR", somewhere).directory);
    const fileio::Found file = fileio::look_at(here_, "Mixed.Dat", somewhere);
    EXPECT_FALSE(file.directory);
    EXPECT_EQ(file.length, 5);
    EXPECT_EQ(file.identity, fileio::open_existing(here_, "Mixed.Dat", somewhere).identity());
    EXPECT_EQ(error_of([&] { fileio::look_at(here_, "MISSING", somewhere); }), ENOENT);
}

TEST(Directories, OpenOnlyWhatIsThere)
{
    test::TempDir dir;
    const fileio::Directory opened = fileio::Directory::open(dir.path().string(), somewhere);
    opened.sync(somewhere);
    fileio::Directory::open("", somewhere).sync(somewhere);
    try {
        fileio::Directory::open((dir / "missing").string(), somewhere);
        ADD_FAILURE() << "opened a directory that is not there";
    } catch (const fileio::Error& error) {
        EXPECT_EQ(error.system_error, ENOENT);
    }
    // The failed open must not have made the directory, which is the job of Directory::create.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(Directories, AreMadeWithTheirParents)
{
    test::TempDir dir;
    const std::string path = (dir / "a/b/c").string();
    {
        const fileio::Directory made = fileio::Directory::create(path, somewhere);
        fileio::open_for_writing(made, "F", somewhere).close(somewhere);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "a/b/c/F"));
    fileio::Directory::create(path, somewhere);  // once more: it is there
    test::write_file(dir / "file", "");
    // The parent here is a regular file, so no directory can be made below it, and what() must
    // give the system's text for ENOTDIR.
    try {
        fileio::Directory::create((dir / "file/d").string(), somewhere);
        ADD_FAILURE() << "made a directory under a file";
    } catch (const fileio::Error& error) {
        EXPECT_EQ(error.system_error, ENOTDIR);
        EXPECT_EQ(error.what(), "Not a directory");
    }
}

}  // namespace

namespace {

// Lives outside the test so that the replacement call, a lambda without captures, can count into
// it.
int kernel_copies = 0;

TEST_F(FileAccess, TheKernelCopiesOnlyWhereBothSidesLineUpInAPage)
{
    const std::string bytes = test::pattern(3 * 4096 * 64);
    fileio::SystemCalls& calls = fileio::system_calls();
    // A copy taken before the change, while `calls` refers to the live table; assigning it back at
    // the end restores the table.
    const fileio::SystemCalls real = calls;
    // Counts and then forwards through real_system_calls(), not through the changed table, so the
    // copy really happens and the lambda does not call itself.
    calls.copy_file_range = [](int in, loff_t* in_offset, int out, loff_t* out_offset, size_t size, unsigned flags) {
        ++kernel_copies;
        return fileio::real_system_calls().copy_file_range(in, in_offset, out, out_offset, size, flags);
    };
    struct Case {
        std::int32_t offset;
        std::string prefix;  // written to the output first
        bool kernel;
    };
    // What matters is both offsets modulo 4096. Source 4096 and output 0 both give 0, and 2112
    // with a 2112-byte prefix agree too, so the kernel copies. 2112 against 0, and 0 against 1,
    // differ, so it must not be called.
    for (const Case& c : {Case{4096, "", true}, Case{2112, "", false}, Case{2112, std::string(2112, 'p'), true},
                          Case{4096, "p", false}}) {
        kernel_copies = 0;
        fileio::File source = open_existing("SOURCE", bytes);
        fileio::File out = fileio::open_for_writing(here_, "OUT", somewhere);
        // Moves the output offset to the prefix's length, which sets the output side of the
        // alignment.
        out.write(std::as_bytes(std::span(c.prefix)), somewhere);
        out.copy_from(source, c.offset, 4096 * 64, INT32_MAX, somewhere, somewhere);
        out.close(somewhere);
        EXPECT_EQ(test::read_file(dir_ / "OUT"), c.prefix + bytes.substr(static_cast<std::size_t>(c.offset), 4096 * 64));
        // One copy may take several calls, so any count above zero passes; where the offsets
        // differ it must be exactly zero.
        EXPECT_EQ(kernel_copies > 0, c.kernel) << c.offset << " after " << c.prefix.size();
    }
    // An ASSERT in the loop would return before this line and leave the counting call in force for
    // later tests.
    calls = real;
}

}  // namespace
