// Faults of the system, made through the table of system calls and met by a
// whole run in-process.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>

#include "faked_system_calls.hpp"
#include "kelpo/kelpo.hpp"
#include "kelpo_support.hpp"

namespace {

using test::banner;
using test::FolderBuilder;
using test::pattern;
using test::report;

// What the faked system does; reset for every test.
struct Faults {
    std::int64_t disk_room = -1;   // bytes the member files take in all; -1: no end
    std::int64_t bad_offset = -1;  // a read of the folder file that covers it fails with EIO
    bool interrupted = false;      // every other call fails with EINTR, transfers stop short
    bool kernel_copy = true;       // false: the kernel's copy is not supported here
    int create_error = 0;          // errno for making a member's file
    int close_error = 0;           // errno for closing a member's file
    std::set<int> outputs;         // descriptors opened for writing
    int calls = 0;
};

Faults faults;
const fileio::SystemCalls& real = fileio::real_system_calls();

bool interrupt_now()
{
    if (!faults.interrupted || ++faults.calls % 2 == 0) return false;
    errno = EINTR;
    return true;
}

std::size_t allowed(std::size_t size)
{
    if (faults.interrupted) size = std::min<std::size_t>(size, 7);
    if (faults.disk_room >= 0) size = std::min<std::size_t>(size, static_cast<std::size_t>(faults.disk_room));
    return size;
}

ssize_t written(ssize_t n)
{
    if (n > 0 && faults.disk_room >= 0) faults.disk_room -= n;
    return n;
}

bool disk_full(std::size_t size)
{
    if (size == 0 || faults.disk_room != 0) return false;
    errno = ENOSPC;
    return true;
}

const fileio::SystemCalls faked{
    [](int dir, const char* name, int flags, mode_t mode) {
        if ((flags & O_CREAT) && faults.create_error) {
            errno = faults.create_error;
            return -1;
        }
        const int fd = real.openat(dir, name, flags, mode);
        if (fd >= 0 && (flags & O_WRONLY)) faults.outputs.insert(fd);
        return fd;
    },
    [](int fd) {
        const bool output = faults.outputs.erase(fd) != 0;
        const int result = real.close(fd);
        if (output && faults.close_error) {
            errno = faults.close_error;
            return -1;
        }
        return result;
    },
    real.fstat,
    real.fstatat,
    real.unlinkat,
    real.set_status_flags,
    [](int fd, void* buffer, size_t size, off_t offset) -> ssize_t {
        if (interrupt_now()) return -1;
        if (faults.bad_offset >= offset && faults.bad_offset < offset + static_cast<off_t>(size)) {
            errno = EIO;
            return -1;
        }
        return real.pread(fd, buffer, faults.interrupted ? std::min<size_t>(size, 7) : size, offset);
    },
    [](int fd, const void* buffer, size_t size) -> ssize_t {
        if (interrupt_now() || disk_full(size)) return -1;
        return written(real.write(fd, buffer, allowed(size)));
    },
    [](int in, loff_t* in_offset, int out, loff_t* out_offset, size_t size, unsigned flags) -> ssize_t {
        if (!faults.kernel_copy) {
            errno = EXDEV;
            return -1;
        }
        if (faults.bad_offset >= 0) {
            errno = EIO;  // the kernel does not say which side failed
            return -1;
        }
        if (interrupt_now() || disk_full(size)) return -1;
        return written(real.copy_file_range(in, in_offset, out, out_offset, allowed(size), flags));
    },
    real.ftruncate,
    real.renameat,
    real.faccessat,
    real.lseek,
    real.fsync,
    real.linkat,
    real.flock,
    real.renameat2,
    real.mkdirat,
    real.fchown,
    real.fchmod,
};

class Faulty : public ::testing::Test {
protected:
    Faulty() { faults = Faults{}; }

    struct Outcome {
        std::string out;
        int status;
    };

    // One run over `folder` in a fresh directory, with the faults as set.
    Outcome run(const std::string& folder)
    {
        dir_ = std::make_unique<test::TempDir>();
        test::write_file(*dir_ / "f.tv1", folder);
        const int here = open(dir_->path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int out = memfd_create("stdout", MFD_CLOEXEC);
        const console::Console console(out, false, false);
        const int status = kelpo::run("f.tv1", fileio::Directory(here), console);
        close(here);
        std::string bytes(static_cast<std::size_t>(lseek(out, 0, SEEK_END)), '\0');
        pread(out, bytes.data(), bytes.size(), 0);
        close(out);
        EXPECT_TRUE(faults.outputs.empty()) << "a member's file was left open";
        return {bytes, status};
    }

    std::string file(const std::string& name) const { return test::read_file(*dir_ / name); }
    std::vector<std::string> names() const { return dir_->names(); }

private:
    std::unique_ptr<test::TempDir> dir_;
    const test::FakedSystemCalls faked_calls_{faked};
};

const std::string member = pattern(1000);
const std::string folder = FolderBuilder().member("A.DAT", "a").member("B.DAT", member).bytes();
const std::int64_t member_start = 64 + 2 * 32 + 1;

TEST_F(Faulty, FullDiskAtTheFirstAMiddleAndTheLastByte)
{
    // A small member is written in one write, a large one by the kernel's
    // copy or through the buffer.
    for (const std::size_t size : {std::size_t{1000}, std::size_t{200'000}}) {
        const std::string data = pattern(size);
        const std::string two = FolderBuilder().member("A.DAT", "a").member("B.DAT", data).bytes();
        for (const bool kernel_copy : {true, false}) {
            for (const std::size_t room : {std::size_t{0}, size / 2, size - 1}) {
                faults = Faults{};
                faults.kernel_copy = kernel_copy;
                faults.disk_room = static_cast<std::int64_t>(room) + 1;  // A.DAT takes one byte
                const Outcome outcome = run(two);
                EXPECT_EQ(outcome.out, banner + "A.DAT written\r\n" + report("Disk full", "0285")) << room;
                EXPECT_EQ(outcome.status, 2);
                EXPECT_EQ(file("A.DAT"), "a");
                EXPECT_EQ(file("B.DAT"), data.substr(0, room)) << size << " " << room << " " << kernel_copy;
            }
        }
    }
}

TEST_F(Faulty, ReadErrorsOfTheFolderFileNameTheirStatement)
{
    const std::string large = pattern(200'000);
    const std::string with_large = FolderBuilder().member("A.DAT", "a").member("B.DAT", large).bytes();
    const struct {
        const std::string& folder;
        std::int64_t offset;
        std::string location;
        std::string kept;  // of B.DAT, or "-" for none
    } cases[] = {
        {folder, 96 + 3, "016A", "-"},
        {folder, 96 + 17, "020F", "-"},
        {folder, 96 + 22, "0223", "-"},
        {folder, member_start, "0271", ""},
        {folder, member_start + 300, "0271", member.substr(0, 300)},
        {folder, member_start + 999, "0271", member.substr(0, 999)},
        {with_large, member_start + 150'000, "0271", large.substr(0, 150'000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        faults = Faults{};
        faults.bad_offset = c.offset;
        const Outcome outcome = run(c.folder);
        EXPECT_EQ(outcome.out, banner + "A.DAT written\r\n" + report("Device I/O error", c.location));
        EXPECT_EQ(outcome.status, 2);
        if (c.kept == "-") {
            EXPECT_EQ(names(), (std::vector<std::string>{"A.DAT", "f.tv1"}));
        } else {
            EXPECT_EQ(file("B.DAT"), c.kept);
        }
    }
}

TEST_F(Faulty, InterruptedAndShortTransfersLoseAndDoubleNothing)
{
    for (const bool kernel_copy : {true, false}) {
        faults = Faults{};
        faults.interrupted = true;
        faults.kernel_copy = kernel_copy;
        const std::string big = pattern(100'000);
        const Outcome outcome = run(FolderBuilder().member("A.DAT", "a").member("BIG", big).entry("TAIL", 60, 12).bytes());
        EXPECT_EQ(outcome.out, banner + "A.DAT written\r\nBIG written\r\nTAIL written\r\n");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(file("BIG"), big);
        EXPECT_EQ(file("TAIL"), std::string("\0\0\0\0A.DAT\0\0\0", 12));
    }
}

TEST_F(Faulty, RefusedCloseOfAMemberKeepsItsFile)
{
    const struct {
        int os_error;
        std::string message;
    } cases[] = {{EIO, "Path/File access error"}, {ENOSPC, "Path/File access error"}, {EBUSY, "Permission denied"}};
    for (const auto& c : cases) {
        faults = Faults{};
        faults.close_error = c.os_error;
        const Outcome outcome = run(folder);
        EXPECT_EQ(outcome.out, banner + report(c.message, "02BD")) << c.os_error;
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(file("A.DAT"), "a");
    }
}

TEST_F(Faulty, NoRoomToMakeAMembersFile)
{
    const struct {
        int os_error;
        std::string message;
    } cases[] = {{EMFILE, "Path/File access error"}, {ENFILE, "Path/File access error"},
                 {ENOSPC, "Too many files"}, {EROFS, "Permission denied"}};
    for (const auto& c : cases) {
        faults = Faults{};
        faults.create_error = c.os_error;
        const Outcome outcome = run(folder);
        EXPECT_EQ(outcome.out, banner + report(c.message, "0238")) << c.os_error;
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(names(), std::vector<std::string>{"f.tv1"});
    }
}

}  // namespace
