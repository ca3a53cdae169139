// Faults the system makes, through the file layer's seam: a failing read, a
// full disk and a failing rename each leave the member out whole (no part
// under its name, no temporary file) and the run goes on with the next; an
// interrupt leaves no temporary file either.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <sstream>

#include "../support.hpp"
#include "../faked_system_calls.hpp"
#include "vff/run.hpp"

namespace {

namespace fs = std::filesystem;

struct Faults {
    off_t bad_offset = -1;        // a read of the folder file that covers it fails with EIO
    std::int64_t disk_room = -1;  // bytes that writes may still put on the disk; -1: no end
    int rename_error = 0;         // errno for putting a file in place
    bool no_unnamed = false;      // the file system makes no file without a name
    bool appears = false;         // another program makes a file at the name just before it is put in place
    bool no_empty_path = false;   // linkat refuses a descriptor for a path, as older kernels do without a capability
    int mkdir_error = 0;          // errno for making a directory
    int chmod_error = 0;          // errno for giving a file its permissions
    int unnamed_at_most = -1;     // files without a name made before the system refuses more; -1: no end
};

Faults faults;
std::atomic<int> unnamed_made{0};
const fileio::SystemCalls& real = fileio::real_system_calls();
// Standard output and error of the run: the disk that fills is the one the
// members go to, not the messages' files.
int message_files[2] = {-1, -1};

bool covers_bad_offset(off_t offset, size_t size)
{
    return faults.bad_offset >= offset && faults.bad_offset < offset + static_cast<off_t>(size);
}

// Another program's file at `name`, where faults.appears asks for one.
void make_theirs(int dir, const char* name)
{
    if (!faults.appears || std::string_view(name).starts_with(".tmp-")) return;
    const int fd = real.openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (real.write(fd, "theirs", 6) != 6) ADD_FAILURE() << "cannot write " << name;
    real.close(fd);
}

fileio::SystemCalls faked()
{
    fileio::SystemCalls calls = real;
    calls.pread = [](int fd, void* buffer, size_t size, off_t offset) -> ssize_t {
        if (covers_bad_offset(offset, size)) {
            errno = EIO;
            return -1;
        }
        return real.pread(fd, buffer, size, offset);
    };
    calls.copy_file_range = [](int in, loff_t* in_offset, int out, loff_t* out_offset, size_t size,
                               unsigned flags) -> ssize_t {
        // The kernel does not say which side failed: the layer then reads and writes itself.
        errno = EXDEV;
        return faults.bad_offset >= 0 || faults.disk_room >= 0 ? -1
                                                               : real.copy_file_range(in, in_offset, out, out_offset, size, flags);
    };
    calls.write = [](int fd, const void* buffer, size_t size) -> ssize_t {
        if (fd == message_files[0] || fd == message_files[1]) return real.write(fd, buffer, size);
        if (faults.disk_room == 0 && size > 0) {
            errno = ENOSPC;
            return -1;
        }
        if (faults.disk_room > 0) size = std::min<size_t>(size, static_cast<size_t>(faults.disk_room));
        const ssize_t n = real.write(fd, buffer, size);
        if (n > 0 && faults.disk_room > 0) faults.disk_room -= n;
        return n;
    };
    calls.renameat = [](int from_dir, const char* from, int to_dir, const char* to) {
        if (faults.rename_error != 0) {
            errno = faults.rename_error;
            return -1;
        }
        return real.renameat(from_dir, from, to_dir, to);
    };
    // A file made without a name is put in place by giving it one.
    calls.linkat = [](int from_dir, const char* from, int to_dir, const char* to, int flags) {
        if (faults.no_empty_path && (flags & AT_EMPTY_PATH) != 0) {
            errno = ENOENT;
            return -1;
        }
        if (faults.rename_error != 0) {
            errno = faults.rename_error;
            return -1;
        }
        make_theirs(to_dir, to);
        return real.linkat(from_dir, from, to_dir, to, flags);
    };
    calls.renameat2 = [](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
        make_theirs(to_dir, to);
        return real.renameat2(from_dir, from, to_dir, to, flags);
    };
    calls.openat = [](int dir, const char* name, int flags, mode_t mode) {
        if ((flags & O_TMPFILE) == O_TMPFILE &&
            (faults.no_unnamed || (faults.unnamed_at_most >= 0 && unnamed_made.fetch_add(1) >= faults.unnamed_at_most))) {
            errno = faults.no_unnamed ? EOPNOTSUPP : EMFILE;
            return -1;
        }
        return real.openat(dir, name, flags, mode);
    };
    calls.mkdirat = [](int dir, const char* name, mode_t mode) {
        if (faults.mkdir_error != 0) {
            errno = faults.mkdir_error;
            return -1;
        }
        return real.mkdirat(dir, name, mode);
    };
    calls.fchmod = [](int fd, mode_t mode) {
        if (faults.chmod_error != 0) {
            errno = faults.chmod_error;
            return -1;
        }
        return real.fchmod(fd, mode);
    };
    return calls;
}

struct Outcome {
    std::string out;
    std::string err;
    int status;
};

std::string read_whole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class Faulty : public ::testing::Test {
protected:
    Faulty()
    {
        faults = Faults{};
        unnamed_made = 0;
    }

    // vff in this process, with the faults as set, over the folder file in
    // the scratch directory.
    Outcome run(std::vector<std::string> args)
    {
        args.push_back((dir_ / "f.tv1").string());
        const int out = open((scratch_ / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = open((scratch_ / "err").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        message_files[0] = out;
        message_files[1] = err;
        const int status = [&] {
            const test::FakedSystemCalls faked_calls(faked());
            return vff::run(args, console::Stream(out, false), console::Stream(err, false));
        }();
        close(out);
        close(err);
        return {read_whole(scratch_ / "out"), read_whole(scratch_ / "err"), status};
    }

    test::TempDir dir_;
    test::TempDir scratch_;
};

const std::string a = test::pattern(300);
const std::string b = test::pattern(200000);
const std::string c = "ccc";
// A.DAT at 160, B.DAT at 460, C.DAT at 200460.
const std::string three = test::FolderBuilder().member("A.DAT", a).member("B.DAT", b).member("C.DAT", c).bytes();

TEST_F(Faulty, AMemberThatFailsLeavesNothingAndTheOthersAreWritten)
{
    const struct {
        std::string label;
        Faults faults;
        std::string failure;
        std::vector<std::string> failed;   // members, in the order told
        std::vector<std::string> written;  // besides the old B.DAT, kept
    } cases[] = {
        {"a read that fails in the middle of the member", {460 + 150000, -1, 0},
         "cannot read the member's data: Input/output error", {"B.DAT"}, {"A.DAT", "C.DAT"}},
        // The disk stays full: C.DAT does not fit either.
        {"a disk that fills in the middle of the member", {-1, 300 + 100000, 0},
         "cannot write it: No space left on device", {"B.DAT", "C.DAT"}, {"A.DAT"}},
        {"a rename that fails", {-1, -1, EIO}, "cannot put it in place: Input/output error",
         {"A.DAT", "B.DAT", "C.DAT"}, {}},
    };
    const std::map<std::string, std::string> bytes{{"A.DAT", a}, {"C.DAT", c}};
    for (const auto& f : cases) {
        SCOPED_TRACE(f.label);
        fs::remove_all(dir_.path() / "out");
        test::write_file(dir_ / "f.tv1", three);
        fs::create_directory(dir_.path() / "out");
        test::write_file(dir_ / "out" / "B.DAT", "the old B");
        faults = f.faults;
        const Outcome outcome = run({"-q", "-d", (dir_ / "out").string()});
        std::string err;
        for (const std::string& member : f.failed) {
            err += "vff: " + (dir_ / "f.tv1").string() + ": " + member + ": error: " + f.failure + "\n";
        }
        EXPECT_EQ(outcome.err, err);
        EXPECT_EQ(outcome.status, 2);
        std::vector<std::string> expected = f.written;
        expected.push_back("B.DAT");
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path() / "out")) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected);
        EXPECT_EQ(read_whole(dir_.path() / "out" / "B.DAT"), "the old B");
        for (const std::string& member : f.written) EXPECT_EQ(read_whole(dir_.path() / "out" / member), bytes.at(member));
    }
}

// -n leaves alone a file made while the member or the folder file was
// copied, as it leaves one that was there before.
TEST_F(Faulty, NoOverwriteKeepsAFileMadeWhileTheMemberWasCopied)
{
    const std::string folder = (dir_ / "f.tv1").string();
    const std::string created = (dir_ / "new.tv1").string();
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "made without a name" : "made under a temporary name");
        fs::remove_all(dir_.path() / "out");
        // An existing DIR: a new one is another program's only once filled.
        fs::create_directory(dir_.path() / "out");
        fs::remove(created);
        test::write_file(dir_ / "f.tv1", three);
        faults = Faults{};
        faults.no_unnamed = !unnamed;
        faults.appears = true;
        const Outcome extracted = run({"-n", "-F", "A.DAT", "-d", (dir_ / "out").string()});
        EXPECT_EQ(extracted.err, "vff: " + folder + ": A.DAT: note: not extracted: A.DAT exists\n");
        EXPECT_EQ(extracted.status, 0);
        EXPECT_EQ(read_whole(dir_.path() / "out/A.DAT"), "theirs");
        const Outcome made = run({"-cn", created});
        EXPECT_EQ(made.err, "vff: " + created + ": note: exists, and -n leaves it as it is\n");
        EXPECT_EQ(made.status, 0);
        EXPECT_EQ(read_whole(created), "theirs");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir_.path())) left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"f.tv1", "new.tv1", "out"}));
    }
}

TEST_F(Faulty, TestTellsAReadThatFailsAndGoesOn)
{
    test::write_file(dir_ / "f.tv1", three);
    faults.bad_offset = 460 + 150000;
    const Outcome outcome = run({"-t"});
    const std::string place = "vff: " + (dir_ / "f.tv1").string() + ": ";
    EXPECT_EQ(outcome.err, place + "B.DAT: error: cannot read the member's data: Input/output error\n");
    EXPECT_TRUE(outcome.out.starts_with("A.DAT: ok\nB.DAT: 1 error\nC.DAT: ok\n")) << outcome.out;
    EXPECT_EQ(outcome.status, 2);
}

// The calls that make a directory and that give a new folder file the old
// one's permissions meet faults too: each refusal is an error, and leaves
// nothing made and the folder file as it was.
TEST_F(Faulty, MakingADirectoryOrKeepingPermissionsRefused)
{
    test::write_file(dir_ / "f.tv1", three);
    faults.mkdir_error = EACCES;
    const Outcome extracted = run({"-q", "-d", (dir_ / "out").string()});
    EXPECT_NE(extracted.err.find("Permission denied"), std::string::npos) << extracted.err;
    EXPECT_EQ(extracted.status, 2);
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    faults = Faults{};
    faults.chmod_error = EPERM;
    test::write_file(dir_ / "A.DAT", "new a");
    const std::string folder = (dir_ / "f.tv1").string();
    Outcome updated = [&] {
        // The folder file goes first, then the FILE.
        const std::string file = (dir_ / "A.DAT").string();
        const int out = open((scratch_ / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = open((scratch_ / "err").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        message_files[0] = out;
        message_files[1] = err;
        const int status = [&] {
            const test::FakedSystemCalls faked_calls(faked());
            return vff::run({"-u", "-q", folder, file}, console::Stream(out, false), console::Stream(err, false));
        }();
        close(out);
        close(err);
        return Outcome{read_whole(scratch_ / "out"), read_whole(scratch_ / "err"), status};
    }();
    EXPECT_EQ(updated.err, "vff: " + folder + ": error: cannot write the new folder file: Operation not permitted\n");
    EXPECT_EQ(updated.status, 2);
    EXPECT_TRUE(read_whole(dir_ / "f.tv1") == three);
    EXPECT_EQ(dir_.names(), (std::vector<std::string>{"A.DAT", "f.tv1"}));
}

TEST_F(Faulty, ADirectoryThatCannotBeReadIsAnErrorOfTheFolderFile)
{
    test::write_file(dir_ / "f.tv1", three);
    faults.bad_offset = 100;  // inside entry 2
    const Outcome outcome = run({"-l"});
    EXPECT_EQ(outcome.err, "vff: " + (dir_ / "f.tv1").string() + ": error: cannot read the directory: Input/output error\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.status, 2);
}

// Where the file system makes no file without a name, each member is written
// under a temporary one; the interrupt comes just before it is put in place.
TEST_F(Faulty, AnInterruptedExtractionLeavesNoTemporaryFile)
{
    test::write_file(dir_ / "f.tv1", three);
    fs::create_directory(dir_.path() / "out");
    const std::vector<std::string> args = {"-q", "-d", (dir_ / "out").string(), (dir_ / "f.tv1").string()};
    const pid_t child = fork();
    if (child == 0) {
        vff::set_up_process();
        fileio::SystemCalls calls = real;
        calls.openat = [](int dir, const char* name, int flags, mode_t mode) {
            if ((flags & O_TMPFILE) == O_TMPFILE) {
                errno = EOPNOTSUPP;
                return -1;
            }
            return real.openat(dir, name, flags, mode);
        };
        // Interrupted as the file is put in place, whichever rename does it.
        calls.renameat = [](int from_dir, const char* from, int to_dir, const char* to) {
            raise(SIGINT);
            return real.renameat(from_dir, from, to_dir, to);
        };
        calls.renameat2 = [](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
            raise(SIGINT);
            return real.renameat2(from_dir, from, to_dir, to, flags);
        };
        fileio::system_calls() = calls;
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        _exit(vff::run(args, console::Stream(null, false), console::Stream(null, false)));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "out")) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{});
}

// Where the kernel will not link a file in by its descriptor alone, it is
// linked in by its name under /proc.
TEST_F(Faulty, FilesAreLinkedInWhereTheKernelRefusesTheirDescriptor)
{
    test::write_file(dir_ / "f.tv1", three);
    fs::create_directory(dir_.path() / "out");
    faults = Faults{};
    faults.no_empty_path = true;
    const Outcome extracted = run({"-q", "-d", (dir_ / "out").string()});
    EXPECT_EQ(extracted.err, "");
    EXPECT_EQ(extracted.status, 0);
    EXPECT_EQ(read_whole(dir_.path() / "out/A.DAT"), a);
    EXPECT_EQ(read_whole(dir_.path() / "out/B.DAT"), b);
    EXPECT_EQ(read_whole(dir_.path() / "out/C.DAT"), c);
}

// A missing DIR is filled under a hidden name beside it and takes its name
// once; one made meanwhile is left as it is, and so is the hidden one.
TEST_F(Faulty, ANewDirectoryTakesItsNameAtTheEndAndNeverOverAnother)
{
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "made meanwhile" : "still missing");
        fs::remove_all(dir_.path() / "new");
        test::write_file(dir_ / "f.tv1", three);
        faults = Faults{};
        faults.appears = taken;
        const std::string out = (dir_ / "new").string();
        const Outcome extracted = run({"-q", "-d", out});
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir_.path())) left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        if (!taken) {
            EXPECT_EQ(extracted.err, "");
            EXPECT_EQ(extracted.status, 0);
            EXPECT_EQ(left, (std::vector<std::string>{"f.tv1", "new"}));
            EXPECT_EQ(read_whole(dir_.path() / "new/A.DAT"), a);
            continue;
        }
        // The fake makes a file at the name the hidden directory is renamed to.
        ASSERT_EQ(left.size(), 3u);
        EXPECT_TRUE(left[0].starts_with(".new.part-")) << left[0];
        EXPECT_EQ(extracted.err, "vff: " + out + ": error: cannot put the new directory in place: File exists; what "
                                 "was extracted is in " + (dir_ / left[0]).string() + "\n");
        EXPECT_EQ(extracted.status, 2);
        EXPECT_EQ(read_whole(dir_.path() / "new"), "theirs");
        EXPECT_EQ(read_whole(dir_.path() / left[0] / "A.DAT"), a);
    }
}

// In the hidden directory members are written under their names at once: one
// that fails is taken away again, so that the new DIR holds no half member,
// and a second member of one name replaces the first as anywhere else.
TEST_F(Faulty, ANewDirectoryHoldsNoHalfMember)
{
    const std::string twice = test::FolderBuilder().member("A.DAT", "first").member("B.DAT", b).member("A.DAT", a).bytes();
    test::write_file(dir_ / "f.tv1", twice);
    faults = Faults{};
    // Within B.DAT, whose data starts after the header, the directory and "first".
    faults.bad_offset = 64 + 3 * 32 + 5 + 150000;
    const std::string folder = (dir_ / "f.tv1").string();
    const Outcome extracted = run({"-q", "-d", (dir_ / "new").string()});
    EXPECT_EQ(extracted.err, "vff: " + folder + ": B.DAT: error: cannot read the member's data: Input/output error\n");
    EXPECT_EQ(extracted.status, 2);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "new")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"A.DAT"});
    EXPECT_EQ(read_whole(dir_.path() / "new/A.DAT"), a);
}

// Where the system stops making files without a name midway, the members
// left are written another way, in turn, all of them whole.
TEST_F(Faulty, MembersAreWrittenWhenFilesWithoutANameRunOut)
{
    test::FolderBuilder built;
    std::map<std::string, std::string> expected;
    for (const char* name : {"A.DAT", "B.DAT", "C.DAT", "D.DAT", "E.DAT", "F.DAT"}) {
        expected[name] = test::pattern(1000 + name[0]);
        built.member(name, expected[name]);
    }
    test::write_file(dir_ / "f.tv1", built.bytes());
    const std::string folder = (dir_ / "f.tv1").string();
    for (const char* jobs : {"4", "1"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        fs::remove_all(dir_ / "out");
        fs::create_directory(dir_ / "out");
        test::write_file(dir_ / "out" / "E.DAT", "old E");
        unnamed_made = 0;
        faults.unnamed_at_most = 2;
        const Outcome outcome = run({"-j", jobs, "-d", (dir_ / "out").string()});
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
        std::string lines;
        for (const auto& [name, bytes] : expected) lines += (dir_ / "out").string() + "/" + name + "\n";
        EXPECT_EQ(outcome.out, lines + folder + ": 6 members, " + std::to_string(6 * 1000 + 'A' + 'B' + 'C' + 'D' + 'E' + 'F') + " bytes written\n");
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(dir_.path() / "out")) files[entry.path().filename()] = read_whole(entry.path());
        EXPECT_TRUE(files == expected);
    }
}

TEST_F(Faulty, EveryNumberOfJobsTellsWhatOneThreadTells)
{
    // Large members (a thread's worth) between small ones: B.DAT's read
    // fails, D.DAT comes twice, and out/E.DAT exists for -n.
    const std::string large = test::pattern(3 << 20);
    test::FolderBuilder built;
    built.member("A.DAT", "a").member("B.DAT", large).member("D.DAT", large.substr(1, 1 << 20)).member("C.DAT", "c");
    built.member("D.DAT", large.substr(2, 2 << 20)).member("E.DAT", large.substr(3, 1 << 20)).member("F.DAT", "f");
    const std::string folder = built.bytes();
    const std::size_t b_at = folder.find(large);
    ASSERT_NE(b_at, std::string::npos);
    test::write_file(dir_ / "f.tv1", folder);
    const std::vector<std::vector<std::string>> modes = {
        {"-d", (dir_ / "out").string()}, {"-n", "-d", (dir_ / "out").string()}, {"-v", "-d", (dir_ / "out").string()},
        {"-t", "--hash=sha256,md5"}, {"-l", "--hash=sha1"}, {"-t", "--json", "--hash=md5"}};
    for (const auto& mode : modes) {
        std::map<std::string, std::string> first_files;
        Outcome first{};
        for (const char* jobs : {"1", "4", "2"}) {
            SCOPED_TRACE(mode[0] + " -j " + jobs);
            fs::remove_all(dir_.path() / "out");
            fs::create_directory(dir_.path() / "out");
            test::write_file(dir_ / "out" / "E.DAT", "old E");
            faults.bad_offset = static_cast<off_t>(b_at + (2 << 20));
            std::vector<std::string> args = mode;
            args.insert(args.begin(), {"-j", jobs});
            const Outcome outcome = run(args);
            std::map<std::string, std::string> files;
            for (const auto& entry : fs::directory_iterator(dir_.path() / "out")) {
                files[entry.path().filename()] = read_whole(entry.path());
            }
            if (std::string(jobs) == "1") {
                first = outcome;
                first_files = files;
                EXPECT_EQ(outcome.status, 2);
                EXPECT_NE(outcome.err.find("B.DAT: error: cannot read the member's data"), std::string::npos) << outcome.err;
                continue;
            }
            EXPECT_EQ(outcome.out, first.out);
            EXPECT_EQ(outcome.err, first.err);
            EXPECT_EQ(outcome.status, first.status);
            EXPECT_TRUE(files == first_files) << "other files than one thread writes";
        }
    }
}

}  // namespace

namespace {

// The calls through the seam so far, in every thread of the run, and the one
// before which the run is killed (0: none).
std::atomic<long> calls_made{0};
long kill_before = 0;

template <auto call, class R, class... Args>
R counted_call(Args... args)
{
    if (calls_made.fetch_add(1) + 1 == kill_before) kill(getpid(), SIGKILL);
    return (real.*call)(args...);
}

template <auto call, class R, class... Args>
void count(fileio::SystemCalls& calls, R (*)(Args...))
{
    calls.*call = &counted_call<call, R, Args...>;
}

// Every call of the seam counted, and the run killed before the one asked.
fileio::SystemCalls counted_calls()
{
    using S = fileio::SystemCalls;
    S calls = real;
    count<&S::openat>(calls, real.openat);
    count<&S::close>(calls, real.close);
    count<&S::fstat>(calls, real.fstat);
    count<&S::fstatat>(calls, real.fstatat);
    count<&S::unlinkat>(calls, real.unlinkat);
    count<&S::set_status_flags>(calls, real.set_status_flags);
    count<&S::pread>(calls, real.pread);
    count<&S::write>(calls, real.write);
    count<&S::copy_file_range>(calls, real.copy_file_range);
    count<&S::ftruncate>(calls, real.ftruncate);
    count<&S::renameat>(calls, real.renameat);
    count<&S::faccessat>(calls, real.faccessat);
    count<&S::lseek>(calls, real.lseek);
    count<&S::fsync>(calls, real.fsync);
    count<&S::linkat>(calls, real.linkat);
    count<&S::flock>(calls, real.flock);
    count<&S::renameat2>(calls, real.renameat2);
    count<&S::mkdirat>(calls, real.mkdirat);
    count<&S::fchown>(calls, real.fchown);
    count<&S::fchmod>(calls, real.fchmod);
    return calls;
}

// vff in a child, killed before its call number `before` through the seam
// (0: not killed); the calls it made when it was not.
long run_killed(const std::vector<std::string>& args, long before)
{
    int counted[2];
    if (pipe(counted) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(counted[0]);
        vff::set_up_process();
        kill_before = before;
        fileio::system_calls() = counted_calls();
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const int status = vff::run(args, console::Stream(null, false), console::Stream(null, false));
        const long made = calls_made.load();
        if (write(counted[1], &made, sizeof made) != sizeof made) _exit(125);
        _exit(status);
    }
    close(counted[1]);
    long made = -1;
    if (read(counted[0], &made, sizeof made) != sizeof made) made = -1;
    close(counted[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (before != 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    return made;
}

std::map<std::string, std::string> files_in(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename()] = read_whole(entry.path());
    return files;
}

// Killed before each system call in turn, extraction never leaves a part of
// a member under a name, nor any file of its own but a temporary one: each
// name holds its old file, or a member's whole bytes. Into a new DIR, DIR is
// missing or whole, and the hidden directory holds whole members, but for
// the one -j 1 was writing there.
TEST(KilledAtEachCall, ExtractionLeavesOldFilesOrWholeMembers)
{
    test::TempDir dir;
    const std::string first_a = "first a";
    const std::string second_a = test::pattern(500);
    const std::string large = test::pattern((1 << 20) + 5);
    const std::map<std::string, std::vector<std::string>> members{
        {"A.DAT", {first_a, second_a}}, {"B.DAT", {b}}, {"C.DAT", {c}}, {"D.DAT", {large}}, {"E.DAT", {""}}};
    test::FolderBuilder built;
    built.member("A.DAT", first_a).member("B.DAT", b).member("C.DAT", c).member("A.DAT", second_a);
    built.member("D.DAT", large).member("E.DAT", "");
    test::write_file(dir / "f.tv1", built.bytes());
    const auto is_a_member = [&](const std::string& name, const std::string& bytes) {
        const auto member = members.find(name);
        if (member == members.end()) return name.starts_with(".tmp-");
        return std::find(member->second.begin(), member->second.end(), bytes) != member->second.end();
    };
    const auto is_a_part = [&](const std::string& name, const std::string& bytes) {
        const auto member = members.find(name);
        return member != members.end() && std::any_of(member->second.begin(), member->second.end(),
                                                       [&](const std::string& whole) { return whole.starts_with(bytes); });
    };
    const std::string out = (dir / "out").string();
    const struct {
        std::vector<std::string> args;
        bool existing;  // out is there, with old files
    } runs[] = {
        {{"-j", "4", "-d", out}, true}, {{"-j", "1", "-d", out}, true}, {{"-n", "-j", "4", "-d", out}, true},
        {{"-j", "4", "-d", out}, false}, {{"-j", "1", "-d", out}, false},
    };
    for (const auto& r : runs) {
        std::vector<std::string> args = r.args;
        args.push_back((dir / "f.tv1").string());
        const auto start = [&] {
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                if (entry.path().filename() != "f.tv1") fs::remove_all(entry.path());
            }
            if (!r.existing) return;
            fs::create_directory(dir / "out");
            test::write_file(dir / "out" / "A.DAT", "old A");
            test::write_file(dir / "out" / "C.DAT", "old C");
        };
        start();
        const long calls = run_killed(args, 0);
        SCOPED_TRACE(args[0] + " " + args[1] + (r.existing ? " into an existing DIR" : " into a new DIR") + ", " +
                     std::to_string(calls) + " calls");
        ASSERT_GT(calls, 10);
        const std::map<std::string, std::string> done = files_in(dir / "out");
        for (long before = 1; before <= calls; ++before) {
            start();
            run_killed(args, before);
            for (const auto& [name, bytes] : files_in(dir / "out")) {
                const bool old = r.existing && (name == "A.DAT" || name == "C.DAT") && bytes == "old " + name.substr(0, 1);
                // -n leaves the old files as they are.
                EXPECT_TRUE(old || (is_a_member(name, bytes) && !(args[0] == "-n" && (name == "A.DAT" || name == "C.DAT"))))
                    << "killed before call " << before << ": " << name << " holds " << bytes.size() << " bytes";
            }
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                const std::string name = entry.path().filename();
                if (name == "f.tv1" || name == "out") continue;
                EXPECT_TRUE(!r.existing && name.starts_with(".out.part-")) << "killed before call " << before << ": " << name;
                // One thread writes there under the members' names at once,
                // so that the last one may be a part; with more, each file
                // is whole before it has a name.
                const bool plainly = args[1] == "1";
                for (const auto& [file, bytes] : files_in(entry.path())) {
                    EXPECT_TRUE(is_a_member(file, bytes) || (plainly && is_a_part(file, bytes)))
                        << "killed before call " << before << ": " << name << "/" << file;
                }
            }
            if (!r.existing && fs::exists(dir / "out")) {
                EXPECT_TRUE(files_in(dir / "out") == done) << "a part of the new DIR";
            }
        }
    }
}

}  // namespace
