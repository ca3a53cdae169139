// vffmount through real mounts: what the tree shows, how it reads, what it
// refuses, and how mounts end.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <grp.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "mount_support.hpp"

namespace test {
namespace {

// A folder file of every kind of member: small, large (more than one FUSE
// read), empty, a negative length, and one that runs 40 bytes past the end.
struct Sample {
    // Initialised before the constructor body runs, so the builder there can already copy it in.
    // The tests compare with it and tail() is cut from it.
    std::string data = pattern(300'000);
    std::string bytes;

    Sample()
    {
        // The size of the finished file: a 64-byte header, five 32-byte directory entries, then
        // the two members with data, 6 and 300,000 bytes, which makes 300,230. TAIL.BIN begins at
        // 300,170 and claims 100 bytes, so 60 are there, the last 60 of DATA.BIN, and 40 are not.
        // A change of any member above must be carried into this sum, or the 40 in tail_warning no
        // longer holds.
        const std::int32_t end = 64 + 32 * 5 + 6 + 300'000;
        bytes = FolderBuilder()
                    .member("README.TXT", "hello\n")
                    .member("DATA.BIN", data)
                    .member("EMPTY", "")
                    .entry("NEG.LEN", 64, -5)
                    .entry("TAIL.BIN", end - 60, 100)
                    .bytes();
    }
    // TAIL.BIN as extraction writes it.
    std::string tail() const { return data.substr(data.size() - 60) + std::string(40, '\0'); }
};

// A mount of the sample that gets as far as reading the folder file says this first, so it stands
// at the head of the expected stderr in many tests and makes an otherwise good mount end with
// status 1 instead of 0.
const std::string tail_warning =
    "vffmount: f.tv1: TAIL.BIN: warning: its data runs 40 bytes past the end of the file (read as zeros): the copy is truncated\n";

// Gives each test a fresh directory holding the sample as f.tv1 and an empty mount point beside
// it. A mount made inside a test body is destroyed before these members are, so the directory is
// not removed under a live mount.
class MountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_FUSE();
        write_file(dir / "f.tv1", sample.bytes);
        fs::create_directory(mnt);
    }

    // Declared before mnt, whose initialiser uses it.
    TempDir dir;
    fs::path mnt = dir / "mnt";
    Sample sample;
};

TEST_F(MountTest, ShowsEachMemberAsAFileWithTheFolderFilesOwnerTimesAndReadBits)
{
    // The write bit must not come through: 0640 has the read bits 0440, which the members show,
    // and the root directory adds a search bit beside each read bit, giving 0550.
    chmod((dir / "f.tv1").c_str(), 0640);
    // The first is the access time, the second the modification time. Different nanoseconds, 5 and
    // 7, keep one from passing for the other.
    const timespec times[2] = {{1'000'000'000, 5}, {1'200'000'000, 7}};
    utimensat(AT_FDCWD, (dir / "f.tv1").c_str(), times, 0);
    struct stat folder;
    stat((dir / "f.tv1").c_str(), &folder);

    const Mount mount("f.tv1", mnt);
    EXPECT_EQ(mount.result().status, 1);
    EXPECT_EQ(mount.result().err, tail_warning);
    EXPECT_EQ(mount.result().out, "");

    // The times as the folder file has them now: reading its directory at
    // the mount has moved its access time on.
    struct stat st;
    ASSERT_EQ(stat((mnt / "TAIL.BIN").c_str(), &st), 0);
    stat((dir / "f.tv1").c_str(), &folder);
    EXPECT_EQ(st.st_mode, S_IFREG | 0440);
    EXPECT_EQ(st.st_size, 100);
    EXPECT_EQ(st.st_uid, folder.st_uid);
    EXPECT_EQ(st.st_gid, folder.st_gid);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'200'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 7);
    EXPECT_EQ(st.st_atim.tv_sec, folder.st_atim.tv_sec);
    EXPECT_EQ(st.st_ctim.tv_sec, folder.st_ctim.tv_sec);
    // The expected list is in order of name, not in the order of the directory, where README.TXT
    // comes first. NEG.LEN's length of -5 shows as an empty file.
    EXPECT_EQ(tree_of(mnt), (std::vector<std::pair<std::string, std::string>>{
                                {"DATA.BIN", sample.data}, {"EMPTY", ""}, {"NEG.LEN", ""},
                                {"README.TXT", "hello\n"}, {"TAIL.BIN", sample.tail()}}));
    ASSERT_EQ(stat(mnt.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, S_IFDIR | 0550);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'200'000'000);

    struct statvfs fs_status;
    ASSERT_EQ(statvfs(mnt.c_str(), &fs_status), 0);
    EXPECT_TRUE(fs_status.f_flag & ST_RDONLY);
    // The five members and the root directory.
    EXPECT_EQ(fs_status.f_files, 6u);
    EXPECT_EQ(fs_status.f_bsize, 4096u);
    // Rounded up to whole blocks: 300,230 bytes fill 73 blocks of 4,096 and part of another, so
    // 74.
    EXPECT_EQ(fs_status.f_blocks, (sample.bytes.size() + 4095) / 4096);
}

// Gives what one pread returned, cut to the count it reported, so a read at or past the end gives
// an empty string. A failure comes back as text, which matches none of the expected bytes and
// shows in the test's message.
std::string pread_of(const fs::path& path, off_t offset, std::size_t size)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "open failed";
    std::string bytes(size, '\0');
    const ssize_t n = pread(fd, bytes.data(), size, offset);
    close(fd);
    if (n < 0) return "pread failed";
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

TEST_F(MountTest, ReadsAtEveryOffsetGiveExtractionsBytes)
{
    const Mount mount("f.tv1", mnt);
    // An assertion, since without a mount the paths below would lead into the plain empty
    // directory and each case would fail for the wrong reason.
    ASSERT_TRUE(is_mounted(mnt)) << mount.result().err;
    struct Case {
        const char* name;
        off_t offset;
        std::size_t size;
        std::string expected;
    };
    // The expected bytes are cut from the sample, not read back from the mount. 10,000 bytes from
    // 131,000 cross 131,072, which is 128 KiB. From 299,990 only 10 of the 100 bytes asked for are
    // left. TAIL.BIN from 50 gives its last 10 real bytes and then 40 zeros, while at 100, its
    // length, there is nothing. The offset of 2 to the 40th does not fit in 32 bits, so an offset
    // narrowed on the way would wrongly find data.
    const std::vector<Case> cases{
        {"README.TXT", 0, 100, "hello\n"},
        {"DATA.BIN", 0, 10, sample.data.substr(0, 10)},
        {"DATA.BIN", 131'000, 10'000, sample.data.substr(131'000, 10'000)},   // across FUSE's reads
        {"DATA.BIN", 299'990, 100, sample.data.substr(299'990)},              // the member's end
        {"TAIL.BIN", 50, 50, sample.tail().substr(50)},                        // across the folder file's end
        {"TAIL.BIN", 70, 10, std::string(10, '\0')},                           // past it
        {"TAIL.BIN", 100, 10, ""},                                             // past the member
        {"DATA.BIN", off_t{1} << 40, 10, ""},
        {"EMPTY", 0, 10, ""},
        {"NEG.LEN", 0, 10, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pread_of(mnt / c.name, c.offset, c.size), c.expected) << c.name << " at " << c.offset;
    }
}

TEST_F(MountTest, EveryCallThatWouldChangeSomethingFailsWithEROFS)
{
    const std::string file = (mnt / "README.TXT").string();
    const std::string fresh = (mnt / "NEW.TXT").string();
    // The lambdas hold the two paths by reference and run only inside the loop below, while both
    // are alive. Nothing is called until a mount is up; on the bare directory several of these
    // calls would succeed.
    const std::vector<std::pair<const char*, std::function<int()>>> calls{
        {"open for writing", [&] { return open(file.c_str(), O_WRONLY); }},
        {"open for reading and writing", [&] { return open(file.c_str(), O_RDWR); }},
        {"open to truncate", [&] { return open(file.c_str(), O_RDONLY | O_TRUNC); }},
        {"create", [&] { return open(fresh.c_str(), O_WRONLY | O_CREAT, 0644); }},
        {"mkdir", [&] { return mkdir(fresh.c_str(), 0755); }},
        {"mknod", [&] { return mknod(fresh.c_str(), S_IFIFO | 0644, 0); }},
        {"unlink", [&] { return unlink(file.c_str()); }},
        {"rename", [&] { return rename(file.c_str(), fresh.c_str()); }},
        {"link", [&] { return link(file.c_str(), fresh.c_str()); }},
        {"symlink", [&] { return symlink("README.TXT", fresh.c_str()); }},
        {"chmod", [&] { return chmod(file.c_str(), 0777); }},
        {"chmod of the directory", [&] { return chmod(mnt.c_str(), 0777); }},
        {"chown", [&] { return chown(file.c_str(), 1, 1); }},
        {"truncate", [&] { return truncate(file.c_str(), 0); }},
        {"utimensat", [&] { return utimensat(AT_FDCWD, file.c_str(), nullptr, 0); }},
        {"setxattr", [&] { return setxattr(file.c_str(), "user.x", "1", 1, 0); }},
        {"removexattr", [&] { return removexattr(file.c_str(), "user.x"); }},
    };
    // Asking FUSE for a writable mount changes nothing.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-o", "rw"}}) {
        // One mount for each set of options. It ends with the pass, as it must, because a point
        // that is mounted already is refused.
        const Mount mount("f.tv1", mnt, options);
        ASSERT_TRUE(is_mounted(mnt)) << mount.result().err;
        for (const auto& [name, call] : calls) {
            // A call that succeeds leaves errno as it was, so without this an EROFS from the call
            // before could pass for this one's.
            errno = 0;
            const int result = call();
            EXPECT_EQ(result, -1) << name;
            EXPECT_EQ(errno, EROFS) << name << ": " << std::strerror(errno);
            if (result >= 0 && std::string(name).starts_with("open")) close(result);
        }
        // The error codes alone would not show that the folder file stayed untouched, so its bytes
        // are compared as well.
        EXPECT_EQ(read_file(dir / "f.tv1"), sample.bytes);
    }
}

TEST_F(MountTest, ManyReadersAtOnceReadTheRightBytes)
{
    const std::string big = pattern(8 << 20);
    // B.BIN is A.BIN's data without its first byte, so a read answered from the other member, or
    // from an offset wrong by one, gives shifted bytes and not a plausible match.
    write_file(dir / "big.tv1", FolderBuilder().member("A.BIN", big).member("B.BIN", big.substr(1)).bytes());
    const Mount mount("big.tv1", mnt);
    ASSERT_TRUE(is_mounted(mnt)) << mount.result().err;
    std::vector<std::thread> readers;
    // One counter for each thread, so none needs a lock. The threads only count, and the main
    // thread checks once they are joined. The elements are int because those of a vector<bool>
    // share bytes, and writing them from several threads would be a race.
    std::vector<int> wrong(16, 0);
    for (int t = 0; t < 16; ++t) {
        // t is copied because the loop goes on changing it. The rest is held by reference and
        // outlives the threads, which are joined before the function returns.
        readers.emplace_back([&, t] {
            // Seeded with the thread's number, so each thread asks for the same offsets in each
            // run and a failure can be repeated.
            std::mt19937 random(static_cast<unsigned>(t));
            const bool a = t % 2 == 0;
            // One arm is a named string and the other a temporary, so the result is a new string
            // in both cases, and the reference keeps it alive until the thread ends. Each thread
            // thus holds its own copy of about 8 MiB.
            const std::string& expected = a ? big : big.substr(1);
            const int fd = open((mnt / (a ? "A.BIN" : "B.BIN")).c_str(), O_RDONLY);
            std::string buffer(300'000, '\0');
            for (int i = 0; i < 50; ++i) {
                // Below the size, so at least one byte is due. Near the end fewer than 300,000 are
                // left, and the substr in the comparison is cut short in the same way.
                const std::size_t offset = random() % expected.size();
                const ssize_t n = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
                // The lengths are compared with the bytes, so a read that stops early inside the
                // member counts as wrong. So does a failed open: pread on -1 fails all 50 times.
                if (n < 0 || std::string_view(buffer.data(), static_cast<std::size_t>(n)) !=
                                 std::string_view(expected).substr(offset, buffer.size())) {
                    ++wrong[static_cast<std::size_t>(t)];
                }
            }
            close(fd);
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong, std::vector<int>(16, 0));
}

TEST_F(MountTest, WhatCannotBeMountedIsSaidAndNothingIsMounted)
{
    // 67 bytes, more than the 64 of a header, so it is what the file says and not its size that
    // gets it refused.
    write_file(dir / "text.tv1", "Not a folder file, only text that is long enough to hold a header.\n");
    // Twelve bytes are fewer than the 20 characters of the signature, so a file cut inside it gets
    // the same message as one that begins with something else.
    write_file(dir / "cut.tv1", sample.bytes.substr(0, 12));
    fs::create_directory(dir / "dir.tv1");
    struct Case {
        std::string folder;
        std::string point;
        std::string err;
    };
    const std::string not_folder = ": error: not a folder file: it does not begin with \"Velkrune File Folder\"\n";
    // The order of the checks shows in the last case: the folder file is read, and its warning
    // given, before the mount point is looked at. The error then outranks the warning, status 2
    // instead of 1.
    const std::vector<Case> cases{
        {"text.tv1", "mnt", "vffmount: text.tv1" + not_folder},
        {"cut.tv1", "mnt", "vffmount: cut.tv1" + not_folder},
        {"none.tv1", "mnt", "vffmount: none.tv1: error: cannot open it: No such file or directory\n"},
        {"dir.tv1", "mnt", "vffmount: dir.tv1: error: cannot open it: Is a directory\n"},
        {"f.tv1", "nowhere",
         tail_warning + "vffmount: error: failed to access mountpoint " + (dir / "nowhere").string() +
             ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Mount mount(c.folder, dir / c.point);
        EXPECT_EQ(mount.result().status, 2) << c.folder;
        EXPECT_EQ(mount.result().err, c.err);
        EXPECT_FALSE(is_mounted(mnt)) << c.folder;
    }
}

TEST_F(MountTest, UsageErrorsAndHelp)
{
    const Result none = run_binary(vffmount_binary, dir.path(), {});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "vffmount: no folder file named\nTry 'vffmount --help' for more information.\n");
    // f.tv1 would give its warning if it were read. That the message stands alone shows the
    // arguments are checked before the folder file is opened, as they are in the three cases
    // below.
    const Result one = run_binary(vffmount_binary, dir.path(), {"f.tv1"});
    EXPECT_EQ(one.err, "vffmount: no mount point named\nTry 'vffmount --help' for more information.\n");
    for (const auto& [argument, said] : {std::pair{"-x", "invalid option -- 'x'"},
                                         std::pair{"--xyz", "unrecognized option '--xyz'"},
                                         std::pair{"more", "'more': one folder file and one mount point are named, no more"}}) {
        const Result wrong = run_binary(vffmount_binary, dir.path(), {"f.tv1", "mnt", argument});
        EXPECT_EQ(wrong.status, 2) << argument;
        EXPECT_EQ(wrong.err, "vffmount: " + std::string(said) + "\nTry 'vffmount --help' for more information.\n");
    }
    // Unlike the errors above, this one comes after the folder file's warning: an option vffmount
    // does not know itself is found out only when the mount is set up.
    const Result unknown = run_binary(vffmount_binary, dir.path(), {"-o", "no_such_option", "f.tv1", "mnt"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, tail_warning + "vffmount: error: unknown option(s): `-o no_such_option'\n");
    EXPECT_FALSE(is_mounted(mnt));
    const Result version = run_binary(vffmount_binary, dir.path(), {"-V"});
    EXPECT_EQ(version.out, "vffmount 1.2.0\n");
    // In vff's shape: the usage first, each option's names as getopt's.
    const Result help = run_binary(vffmount_binary, dir.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: vffmount [OPTION]... FOLDER MOUNTPOINT\nShow a Tarnvolde")) << help.out;
    for (const char* line : {"\n  -f, --foreground      Stay", "\n  -o OPT[,OPT]          FUSE's", "\n      --raw-names",
                             "\nExit status: 0 done, 1 done with warnings, 2 error"}) {
        EXPECT_NE(help.out.find(line), std::string::npos) << line << " in\n" << help.out;
    }
    EXPECT_EQ(help.out.find("Positionals"), std::string::npos) << help.out;
    std::istringstream lines(help.out);
    // No line of the help may be wider than 80 columns, so a new option's text has to be wrapped
    // to fit.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(MountTest, ACutDirectoryShowsTheEntriesThatBeginInsideTheFile)
{
    // Five entries, the file ending inside the third: its name is cut to
    // eight bytes, its other fields read as zeros.
    const std::string cut = FolderBuilder()
                                .entry("ONE.TXT", 0, 20)
                                .entry("TWO.TXT", 10, 5)
                                .entry("THREE.TXT", 0, 4)
                                .entry("FOUR.TXT", 0, 4)
                                .entry("FIVE.TXT", 0, 4)
                                .bytes()
                                .substr(0, 64 + 32 * 2 + 8);
    // Three entries begin before the cut at 136, at 64, 96 and 128. The other two, at 160 and 192,
    // are the 2 the warning counts, and the whole directory would end at 64 + 5 * 32 = 224.
    write_file(dir / "cut.tv1", cut);
    const Mount mount("cut.tv1", mnt);
    EXPECT_EQ(mount.result().status, 1);
    EXPECT_EQ(mount.result().err,
              "vffmount: cut.tv1: warning: the directory of 5 entries runs past the end of the file (it ends at 224, "
              "the file at 136): 2 entries outside it: the entries that begin inside the file are shown\n");
    // The first two entries point into the header and the directory, at 0 and 10, and are shown as
    // any other range of the file is. Of THREE.TXT's nine characters eight are left, and its
    // length, read as zero, makes it empty.
    EXPECT_EQ(tree_of(mnt), (std::vector<std::pair<std::string, std::string>>{
                                {"ONE.TXT", cut.substr(0, 20)}, {"THREE.TX", ""}, {"TWO.TXT", cut.substr(10, 5)}}));
}

TEST_F(MountTest, AnUnmountWaitsForOpenFilesUnlessLazy)
{
    {
        const Mount mount("f.tv1", mnt);
        const int fd = open((mnt / "README.TXT").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // Refused because of the open descriptor. The mount has to go on serving afterwards, which
        // the read through that descriptor checks.
        const Result busy = unmount(mnt);
        EXPECT_NE(busy.status, 0);
        EXPECT_NE(busy.err.find("Device or resource busy"), std::string::npos) << busy.err;
        EXPECT_TRUE(is_mounted(mnt));
        char bytes[6];
        EXPECT_EQ(pread(fd, bytes, 6, 0), 6);
        // Closed before the second try, which would be refused like the first while the file is
        // open.
        close(fd);
        EXPECT_EQ(unmount(mnt).status, 0);
    }
    // In the foreground this time, because the exit status and the whole of stderr are wanted, and
    // those are known only when the server has ended.
    ForegroundMount mount("f.tv1", mnt, dir.path());
    const int fd = open((mnt / "DATA.BIN").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The lazy way takes the mount out of the tree at once, but the file system lives on for the
    // descriptor still open in it.
    EXPECT_EQ(unmount(mnt, true).status, 0);
    EXPECT_FALSE(is_mounted(mnt));
    std::string bytes(1000, '\0');
    // Nothing of DATA.BIN has been read through this mount before, so the kernel has no page of it
    // and the server itself must answer, though its mount point is gone from the tree.
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 200'000), 1000);
    EXPECT_EQ(bytes, sample.data.substr(200'000, 1000));
    // The last hold on the detached mount. The wait below depends on it, since the server ends
    // only when the file system does.
    close(fd);
    EXPECT_EQ(mount.wait(), 1);  // the warning of TAIL.BIN
    // libfuse itself says so when the kernel cut the connection while a
    // request was on its way (see serve.cpp); nothing else may be said.
    const std::string cut_short = tail_warning + "fuse: reading device: Software caused connection abort\n";
    EXPECT_TRUE(mount.err() == tail_warning || mount.err() == cut_short) << mount.err();
}

TEST_F(MountTest, TheStatusAfterTheMountEndsIsVffs)
{
    write_file(dir / "clean.tv1", FolderBuilder().member("A.TXT", "a").bytes());
    // A member name that draws a warning: the mount still works, but its status is 1.
    write_file(dir / "refused.tv1", FolderBuilder().member("A*B", "a").bytes());
    enum class End { fusermount, umount, terminate };
    struct Case {
        const char* folder;
        End end;
        int status;
    };
    // However a clean mount is ended, by either unmount or by the signal, the status is 0. The 1
    // of the last case comes from the warning at the mount and is kept until the end.
    for (const Case& c : {Case{"clean.tv1", End::fusermount, 0}, Case{"clean.tv1", End::umount, 0},
                          Case{"clean.tv1", End::terminate, 0}, Case{"refused.tv1", End::fusermount, 1}}) {
        if (c.end == End::umount && geteuid() != 0) continue;  // umount is root's
        ForegroundMount mount(c.folder, mnt, dir.path());
        ASSERT_TRUE(is_mounted(mnt)) << mount.err();
        switch (c.end) {
        case End::fusermount: EXPECT_EQ(unmount(mnt).status, 0); break;
        case End::umount: EXPECT_EQ(run_binary("/usr/bin/umount", dir.path(), {mnt.string()}).status, 0); break;
        case End::terminate: mount.send(SIGTERM); break;
        }
        // Waited for before the check below: after SIGTERM it is the server that unmounts, and
        // until it has ended the point may still be mounted.
        EXPECT_EQ(mount.wait(), c.status) << c.folder << " " << static_cast<int>(c.end) << ": " << mount.err();
        EXPECT_FALSE(is_mounted(mnt));
    }
}

TEST_F(MountTest, TerminatedInTheBackgroundItUnmountsWhereverItWasStarted)
{
    // The background server has no object that ends it, and a failed assertion leaves the test
    // early. This unmounts on each way out and does nothing when the server has already done so.
    struct Unmounted {
        fs::path point;
        ~Unmounted()
        {
            if (is_mounted(point)) unmount(point);
        }
    } left_mounted{mnt};
    // The mount point is given relative to the directory the command is started in. The server
    // must still find it when the signal comes, whatever its own working directory is by then.
    const Result mounted = run_binary(vffmount_binary, dir.path(), {"f.tv1", "mnt"});
    ASSERT_TRUE(is_mounted(mnt)) << mounted.err;
    const pid_t server = server_of("mnt");
    // This has to stop the test: kill with a process number of 0 would send the signal to the
    // test's own process group.
    ASSERT_NE(server, 0);
    kill(server, SIGTERM);
    // Signal 0 sends nothing and only asks whether the process is there. It gets up to 500 * 10
    // ms, 5 seconds, to unmount and end.
    for (int i = 0; i < 500 && kill(server, 0) == 0; ++i) usleep(10'000);
    EXPECT_FALSE(is_mounted(mnt));
    EXPECT_TRUE(fs::is_empty(mnt));
}

// The kernel sends one open, answered so that it sends no open or release
// again: the files are read without them, as often as they are opened.
TEST_F(MountTest, FilesAreReadWithoutOpensReachingIt)
{
    {
        // With debug, libfuse writes a line to stderr for each request, and those lines are what
        // is counted below.
        ForegroundMount mount("f.tv1", mnt, dir.path(), {"-o", "debug"});
        ASSERT_TRUE(is_mounted(mnt)) << mount.err();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(read_file(mnt / "README.TXT"), "hello\n");
            EXPECT_EQ(read_file(mnt / "DATA.BIN"), sample.data);
        }
        unmount(mnt);
        // The log is whole only when the server has ended, so it is fetched after this.
        EXPECT_EQ(mount.wait(), 1);
        const std::string err = mount.err();
        const auto count = [&](const std::string& what) {
            std::size_t n = 0;
            for (std::size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
            return n;
        };
        // The space and bracket keep OPENDIR out of the count, and RELEASEDIR out of the next. The
        // six opens above, three of each file, come to one request.
        EXPECT_EQ(count("opcode: OPEN ("), 1u) << err;
        EXPECT_EQ(count("opcode: RELEASE ("), 0u) << err;
        // At least one for each file. No upper bound is set, as the kernel decides how it splits
        // reads and which it answers from its own pages.
        EXPECT_GE(count("opcode: READ ("), 2u) << err;
    }
}

// errno of a pread of `size` bytes at `offset` of an open file, or 0 with
// the bytes it gave in `bytes`.
int pread_errno(int fd, off_t offset, std::size_t size, std::string& bytes)
{
    bytes.assign(size, '\0');
    const ssize_t n = pread(fd, bytes.data(), size, offset);
    // Returned before anything else can change errno. On failure `bytes` is left holding `size`
    // zeros, so it means something only when 0 is returned.
    if (n < 0) return errno;
    bytes.resize(static_cast<std::size_t>(n));
    return 0;
}

const std::string change_told =
    "vffmount: f.tv1: error: replaced or changed since it was mounted: its files can no longer be read; "
    "unmount it and mount it again\n";

// Each kind of change while a member is open: a read after it that reaches
// vffmount fails with ESTALE, and a page the kernel kept from before is
// dropped once the change is seen, never served with the new bytes beside
// it. No read gives any byte but the old file's.
TEST_F(MountTest, AFolderFileChangedWhileMountedIsToldAndNoLongerRead)
{
    const std::string big = pattern(4 << 20);
    // Two members and no faults, so the mount gives no warning and stderr must hold change_told
    // alone. The entries lie at 64 and 96, and BIG.BIN's data begins at 128.
    const std::string old_bytes = FolderBuilder().member("BIG.BIN", big).member("README.TXT", "hello\n").bytes();
    std::string new_bytes = old_bytes;
    // From 96 on each byte is inverted, so no byte of the new data equals the old one in its
    // place. BIG.BIN's own entry, at 64 to 95, stays as it was: neither its range nor the file's
    // size gives the change away.
    for (std::size_t i = 96; i < new_bytes.size(); ++i) new_bytes[i] = static_cast<char>(~new_bytes[i]);
    // Opened without O_TRUNC, so the file stays the same file with the same size, and only its
    // bytes and times differ.
    const auto rewrite = [&](const std::string& bytes, off_t from) {
        const int fd = open((dir / "f.tv1").c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(fd, bytes.data() + from, bytes.size() - static_cast<std::size_t>(from), from),
                  static_cast<ssize_t>(bytes.size()) - from);
        close(fd);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"replaced", [&] {
             // The same bytes in another file, moved over the old name: being replaced counts as a
             // change even when the contents are equal.
             write_file(dir / "new.tv1", old_bytes);
             fs::rename(dir / "new.tv1", dir / "f.tv1");
         }},
        {"appended to", [&] {
             const int fd = open((dir / "f.tv1").c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(write(fd, "x", 1), 1);
             close(fd);
         }},
        {"its data overwritten in place", [&] { rewrite(new_bytes, 96); }},
        {"one byte of its directory rewritten in place", [&] {
             struct stat before;
             stat((dir / "f.tv1").c_str(), &before);
             const int fd = open((dir / "f.tv1").c_str(), O_WRONLY);
             // 96 is the first byte of the second entry, where its name begins, so README.TXT
             // turns into JEADME.TXT while the size and the members' data stay.
             ASSERT_EQ(pwrite(fd, "J", 1, 64 + 32), 1);
             // The access time is left alone and the modification time set a full second later, so
             // that it differs for certain. The write by itself could fall into the same tick of a
             // coarse clock.
             const timespec later[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
             futimens(fd, later);
             close(fd);
         }},
        {"cut short", [&] { fs::resize_file(dir / "f.tv1", 3 << 20); }},
        {"removed", [&] { fs::remove(dir / "f.tv1"); }},
    };
    for (const auto& [name, change] : changes) {
        // Each round starts from the old file again, whatever the change before has left.
        write_file(dir / "f.tv1", old_bytes);
        {
            ForegroundMount mount("f.tv1", mnt, dir.path());
            ASSERT_TRUE(is_mounted(mnt)) << mount.err();
            const int fd = open((mnt / "BIG.BIN").c_str(), O_RDONLY);
            ASSERT_GE(fd, 0) << name;
            std::string bytes;
            // Puts the first page into the kernel's cache, which the loop after the change reads
            // again.
            ASSERT_EQ(pread_errno(fd, 0, 4096, bytes), 0) << name;
            EXPECT_EQ(bytes, big.substr(0, 4096)) << name;
            change();
            // Past what the kernel read ahead: the read reaches vffmount.
            EXPECT_EQ(pread_errno(fd, 3 << 20, 4096, bytes), ESTALE) << name << ": " << bytes.size() << " bytes";
            // What the kernel kept is dropped once the change is seen.
            int error = 0;
            // Up to 5 seconds for the kernel's page to go. Until then a read may still succeed,
            // but only with the old bytes.
            for (int i = 0; i < 500 && error == 0; ++i) {
                error = pread_errno(fd, 0, 4096, bytes);
                if (error == 0) {
                    EXPECT_EQ(bytes, big.substr(0, 4096)) << name << ": a page of the new file";
                    usleep(10'000);
                }
            }
            EXPECT_EQ(error, ESTALE) << name;
            // A file not read before, opened after the change.
            const int other = open((mnt / "README.TXT").c_str(), O_RDONLY);
            EXPECT_EQ(pread_errno(other, 0, 6, bytes), ESTALE) << name;
            close(other);
            close(fd);
            unmount(mnt);
            // The lost folder file is an error, so the status is 2 though the mount itself went
            // well. Several reads failed, and still the message is there just once.
            EXPECT_EQ(mount.wait(), 2) << name;
            EXPECT_EQ(mount.err(), change_told) << name;
        }
    }
}

// errno of an open and a read by an ordinary user, or 0 when both went.
int read_as_nobody(const fs::path& path)
{
    // In a child, because a process that has given up root cannot take it back, and the test needs
    // it further on.
    const pid_t child = fork();
    if (child == 0) {
        // The groups go first: once the user is changed, the process may no longer change them. A
        // failure gives 126, which is neither 0 nor EACCES, the two answers the tests expect.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
        const int fd = open(path.c_str(), O_RDONLY);
        char byte;
        // The error number travels as the exit status. _exit leaves out the exit handlers and
        // buffered output that the child has inherited from the test program.
        _exit(fd < 0 || read(fd, &byte, 1) < 0 ? errno : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WEXITSTATUS(status);
}

// The same, asked again for a few seconds until it gives `error`: the
// mount hears of a change of the folder file a moment after it is made.
int read_as_nobody_until(const fs::path& path, int error)
{
    int found = read_as_nobody(path);
    // At most 300 * 10 ms, 3 seconds. What comes back is the last answer, so a test that fails
    // shows what was found instead.
    for (int i = 0; i < 300 && found != error; ++i) {
        usleep(10'000);
        found = read_as_nobody(path);
    }
    return found;
}

class SharedMountTest : public MountTest {
protected:
    void SetUp() override
    {
        MountTest::SetUp();
        // A skip in the base only returns from that function, so without this the set-up would go
        // on here.
        if (IsSkipped()) return;
        // Both the change of user in read_as_nobody and the change of groups need root.
        if (geteuid() != 0) GTEST_SKIP() << "another user's reads are tried by root alone";
        // Others must be able to pass through the directory, or allow_other is refused, as the
        // case of a closed directory below shows.
        chmod(dir.path().c_str(), 0755);
    }
};

TEST_F(SharedMountTest, WithAllowOtherTheFolderFilesPermissionsHold)
{
    // 0600 leaves the members 0400, which shuts others out. 0644 leaves 0444, which lets them
    // read.
    for (const auto& [mode, error] : {std::pair{0600, EACCES}, std::pair{0644, 0}}) {
        chmod((dir / "f.tv1").c_str(), static_cast<mode_t>(mode));
        const Mount mount("f.tv1", mnt, {"-o", "allow_other"});
        ASSERT_TRUE(is_mounted(mnt)) << mount.result().err;
        EXPECT_EQ(read_as_nobody(mnt / "README.TXT"), error) << std::oct << mode;
    }
}

// Who may read the folder file is decided by more than its mode bits: where
// the rest keeps out someone whom the bits let in, the mount is not shared.
TEST_F(SharedMountTest, WhatKeepsOthersOutBeyondTheModeBitsRefusesAllowOther)
{
    const auto acl = [&](const std::string& entry) {
        ASSERT_EQ(run_binary("/usr/bin/setfacl", dir.path(), {"-m", entry, "f.tv1"}).status, 0) << entry;
    };
    const std::string refused = "vffmount: f.tv1: error: -o allow_other refused: ";
    struct Case {
        const char* what;
        std::function<void()> set_up;
        std::string err;  // empty: mounted, and nobody reads as `error` says
        int error = 0;
    };
    // The denying entries leave the mode at 0644, so the bits alone would promise others a read
    // that the list forbids. In the fourth case 0600 turns into 0640 once the entry is added. The
    // last entry gives a user no more than the bits already do, so nothing stands in the way of
    // sharing.
    const std::vector<Case> cases{
        {"an entry that denies a user", [&] { acl("u:65534:---"); },
         refused + "its access control list keeps user 65534 from reading it, though its mode (0644) does not: "
                   "other users would read through the mount what it keeps from them\n", 0},
        {"an entry that denies a group", [&] { acl("g:65534:---"); },
         refused + "its access control list keeps group 65534 from reading it, though its mode (0644) does not: "
                   "other users would read through the mount what it keeps from them\n", 0},
        {"a directory closed to others", [&] { chmod(dir.path().c_str(), 0750); },
         refused + "directory " + dir.path().string() + " keeps out users that its mode (0644) lets read: they "
                   "would read through the mount what they cannot reach\n", 0},
        // The mask then shows as the group's bits: the owning group would
        // read through the mount though its own entry keeps it out.
        {"an entry that lets a user in whom the bits keep out", [&] {
             chmod((dir / "f.tv1").c_str(), 0600);
             acl("u:65534:r--");
         },
         refused + "its access control list keeps the owning group from reading it, though its mode (0640) does "
                   "not: other users would read through the mount what it keeps from them\n", 0},
        {"an entry that lets another user read", [&] { acl("u:1:r--"); }, "", 0},
    };
    for (const Case& c : cases) {
        fs::remove(dir / "f.tv1");  // its access control list with it
        write_file(dir / "f.tv1", sample.bytes);
        chmod((dir / "f.tv1").c_str(), 0644);
        // Undoes the closed directory of an earlier case before the next one sets its own state.
        chmod(dir.path().c_str(), 0755);
        c.set_up();
        const Mount mount("f.tv1", mnt, {"-o", "allow_other"});
        if (!c.err.empty()) {
            EXPECT_EQ(mount.result().status, 2) << c.what;
            EXPECT_EQ(mount.result().err, tail_warning + c.err) << c.what;
            EXPECT_FALSE(is_mounted(mnt)) << c.what;
            continue;
        }
        ASSERT_TRUE(is_mounted(mnt)) << c.what << ": " << mount.result().err;
        EXPECT_EQ(read_as_nobody(mnt / "README.TXT"), c.error) << c.what;
    }
    chmod(dir.path().c_str(), 0755);
}

// The members' permissions follow the folder file's mode after the mount,
// for files read before and files never read, the kernel's attributes
// dropped when it changes.
TEST_F(SharedMountTest, AChmodAfterMountingHoldsForEveryone)
{
    chmod((dir / "f.tv1").c_str(), 0644);
    const Mount mount("f.tv1", mnt, {"-o", "allow_other"});
    ASSERT_TRUE(is_mounted(mnt)) << mount.result().err;
    EXPECT_EQ(read_as_nobody(mnt / "README.TXT"), 0);
    chmod((dir / "f.tv1").c_str(), 0600);
    EXPECT_EQ(read_as_nobody_until(mnt / "README.TXT", EACCES), EACCES);
    // Asked once, without waiting: the call before has already seen the change take hold, and it
    // holds for the whole mount.
    EXPECT_EQ(read_as_nobody(mnt / "DATA.BIN"), EACCES);
    struct stat st;
    ASSERT_EQ(stat((mnt / "README.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, S_IFREG | 0400);
    chmod((dir / "f.tv1").c_str(), 0644);
    // Waits for the way back too, with the file that was refused a moment ago, so a refusal must
    // not stick.
    EXPECT_EQ(read_as_nobody_until(mnt / "DATA.BIN", 0), 0);
    EXPECT_EQ(read_file(mnt / "README.TXT"), "hello\n");  // a chmod is no change of the bytes
    // An access control list set after the mount keeps out whom it keeps out.
    ASSERT_EQ(run_binary("/usr/bin/setfacl", dir.path(), {"-m", "u:65534:---", "f.tv1"}).status, 0);
    // The entry leaves the mode at 0644, so the member's bits still allow the read. The refusal
    // has to come from the list itself.
    EXPECT_EQ(read_as_nobody_until(mnt / "DATA.BIN", EACCES), EACCES);
    EXPECT_EQ(read_file(mnt / "README.TXT"), "hello\n");
}

// What would show other owners or modes than the folder file's is refused.
TEST_F(MountTest, OptionsThatChangeOwnersOrModesAreRefused)
{
    chmod((dir / "f.tv1").c_str(), 0600);
    // The refused options alone, in front of and behind others in one list, and uid without a
    // value.
    for (const std::string list : {"allow_other,umask=0", "umask=022", "uid=0", "gid=0,ro", "default_permissions,uid"}) {
        const Mount mount("f.tv1", mnt, {"-o", list});
        EXPECT_EQ(mount.result().status, 2) << list;
        // The message comes first, with no warning of TAIL.BIN before it: these options are
        // refused before the folder file is read.
        EXPECT_TRUE(mount.result().err.starts_with("vffmount: -o ")) << mount.result().err;
        EXPECT_NE(mount.result().err.find(": the files take the folder file's owner, group and read bits, no others\n"
                                          "Try 'vffmount --help' for more information.\n"),
                  std::string::npos)
            << mount.result().err;
        EXPECT_FALSE(is_mounted(mnt)) << list;
    }
}

// Mount points where the documented unmount would not find the mount, or
// that would hide what they hold.
TEST_F(MountTest, MountPointsThatWouldMisleadAreRefused)
{
    fs::create_directory(dir / "full");
    write_file(dir / "full" / "KEEP.TXT", "mine\n");
    // The target is relative to the link's own directory, so it leads to mnt beside it.
    fs::create_directory_symlink("mnt", dir / "link");
    const std::string refused = tail_warning + "vffmount: error: mount point ";
    struct Case {
        const char* what;
        std::string point;
        std::vector<std::string> options;
        std::string err;
    };
    // Stays up through all the cases, so that mnt is taken and the link leads to a mounted
    // directory.
    const Mount first("f.tv1", mnt);
    ASSERT_TRUE(is_mounted(mnt)) << first.result().err;
    // A slash at the end makes the system follow a link, so "link/" would look like a plain
    // directory if it were not taken off first; the message names the path without it. nonempty
    // allows hiding files, but not mounting a second time over a mount.
    const std::vector<Case> cases{
        {"a symbolic link", "link", {},
         refused + (dir / "link").string() +
             " is a symbolic link: name the directory it leads to, which fusermount3 -u then unmounts\n"},
        {"a symbolic link named with a slash", "link/", {},
         refused + (dir / "link").string() +
             " is a symbolic link: name the directory it leads to, which fusermount3 -u then unmounts\n"},
        {"mounted already", "mnt", {},
         refused + mnt.string() + " is a mount point already: unmount it first (fusermount3 -u " + mnt.string() +
             ")\n"},
        {"mounted already, nonempty asked", "mnt", {"-o", "nonempty"},
         refused + mnt.string() + " is a mount point already: unmount it first (fusermount3 -u " + mnt.string() +
             ")\n"},
        {"holding files", "full", {},
         refused + (dir / "full").string() +
             " holds files, which the mount would hide: empty it, or mount with -o nonempty\n"},
    };
    for (const Case& c : cases) {
        // Builds the arguments in place, the options before the two names.
        const Result result = run_binary(vffmount_binary, dir.path(), [&] {
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"f.tv1", c.point});
            return args;
        }());
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
    }
    // If one of the refused tries had stacked a second mount on mnt, this would take off just the
    // upper one and the next check would still find a mount.
    EXPECT_EQ(unmount(mnt).status, 0);
    EXPECT_FALSE(is_mounted(mnt)) << "one unmount ends the one mount";
    EXPECT_FALSE(is_mounted(dir / "full"));
    // -o nonempty is vffmount's own, not handed to libfuse, which knows it no more.
    {
        const Mount over("f.tv1", dir / "full", {"-o", "nonempty"});
        EXPECT_EQ(over.result().err, tail_warning);
        ASSERT_TRUE(is_mounted(dir / "full"));
        EXPECT_EQ(read_file(dir / "full" / "README.TXT"), "hello\n");
    }
    // Read after the mount has ended with the block above: the file was hidden, not changed.
    EXPECT_EQ(read_file(dir / "full" / "KEEP.TXT"), "mine\n");
}

}  // namespace
}  // namespace test
