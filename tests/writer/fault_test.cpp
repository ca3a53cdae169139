// Creating and updating against a system that refuses: the n-th call of each kind made
// to fail, for every n the run reaches. Whatever fails, the folder file is
// the old one or the new one, and no temporary file is left.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <functional>
#include <string>

#include "../support.hpp"
#include "../faked_system_calls.hpp"
#include "one_edit.hpp"

namespace {

using test::FolderBuilder;
using test::pattern;

// Wraps the real system calls in fakes that share one global record, `fault`: each_fault fills it
// before a run, fails() counts the matching calls against it during the run, and the checks
// afterwards read whether it was hit. The tests hand each_fault the bytes before, the bytes
// expected after and a closure it can repeat, since each run starts from a folder file written
// anew. The last test fakes no call: it changes a source file from the progress callback and
// expects a refusal.
const fileio::SystemCalls& real = fileio::real_system_calls();

// Kinds of call, not single functions: create is an openat that makes a file, rename covers
// renameat and linkat, permissions covers fchown and fchmod. The trace prints the kind as a
// number, from 0 for create to 8 for permissions.
enum class Call { create, read, write, kernel_copy, extend, sync, rename, close, permissions };

// The call to fail, and how many of its kind come first.
struct Fault {
    Call call;
    int error;
    int after;
    // Counts only calls of the chosen kind, those that fail included.
    int seen = 0;
    // Still false after a run that made too few calls of the kind; that is how each_fault knows
    // where to stop.
    bool hit = false;
};

// Global because the lambdas in `faulty` capture nothing. Each run assigns it anew, which also
// puts seen back to 0 and hit back to false.
Fault fault{Call::read, 0, 0};

// True when this call is the one to fail; errno is then set.
bool fails(Call call)
{
    // The kind is compared first, so that other calls do not move the count. With after = 2, the
    // calls that see 0 and 1 go through and the third fails; later ones succeed again, so cleaning
    // up after the failure runs on working calls.
    if (call != fault.call || fault.seen++ != fault.after) return false;
    fault.hit = true;
    errno = fault.error;
    return true;
}

// The initializers go by position, so their order must be that of the members of SystemCalls.
// Entries given as real.x are passed through and can't be made to fail here.
const fileio::SystemCalls faulty{
    [](int dir, const char* name, int flags, mode_t mode) {
        // O_TMPFILE is several bits, one of them shared with O_DIRECTORY, so the whole mask is
        // compared; a test for any bit would take the opening of a directory for a creation.
        const bool creates = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
        if (creates && fails(Call::create)) return -1;
        return real.openat(dir, name, flags, mode);
    },
    [](int fd) {
        // The descriptor is really closed before the failure is reported, so a faked error leaks
        // nothing. fails() comes second so that its errno is the one the caller sees.
        const int result = real.close(fd);
        return fails(Call::close) ? -1 : result;
    },
    real.fstat,
    real.fstatat,
    real.unlinkat,
    real.set_status_flags,
    [](int fd, void* buffer, size_t size, off_t offset) -> ssize_t {
        return fails(Call::read) ? -1 : real.pread(fd, buffer, size, offset);
    },
    [](int fd, const void* buffer, size_t size) -> ssize_t {
        return fails(Call::write) ? -1 : real.write(fd, buffer, size);
    },
    [](int in, loff_t* in_offset, int out, loff_t* out_offset, size_t size, unsigned flags) -> ssize_t {
        return fails(Call::kernel_copy) ? -1 : real.copy_file_range(in, in_offset, out, out_offset, size, flags);
    },
    [](int fd, off_t length) { return fails(Call::extend) ? -1 : real.ftruncate(fd, length); },
    [](int from_dir, const char* from, int to_dir, const char* to) {
        return fails(Call::rename) ? -1 : real.renameat(from_dir, from, to_dir, to);
    },
    real.faccessat,
    real.lseek,
    [](int fd) { return fails(Call::sync) ? -1 : real.fsync(fd); },
    // Giving a file without a name its name puts it in place, as a rename does.
    [](int from_dir, const char* from, int to_dir, const char* to, int flags) {
        return fails(Call::rename) ? -1 : real.linkat(from_dir, from, to_dir, to, flags);
    },
    real.flock,
    real.renameat2,
    real.mkdirat,
    [](int fd, uid_t owner, gid_t group) { return fails(Call::permissions) ? -1 : real.fchown(fd, owner, group); },
    [](int fd, mode_t mode) { return fails(Call::permissions) ? -1 : real.fchmod(fd, mode); },
};

// The fixture owns a directory of its own for each test, with the folder file F.TV1 and the source
// files that file() puts there.
class WriteFaults : public ::testing::Test {
protected:
    // Runs `operation` with the n-th call of each kind failing in turn, for
    // every n until a run meets no such call, and checks what it leaves.
    void each_fault(const std::string& before, const std::string& after,
                    const std::function<writer::WriteOutcome()>& operation)
    {
        // Kernel copy stands here twice, because the errors differ in kind: ENOSPC is a full disk,
        // while EXDEV says only that the kernel won't copy between these two files, which an
        // ordinary read and write can still do.
        const struct {
            Call call;
            int error;
        } kinds[] = {
            {Call::create, ENOSPC}, {Call::read, EIO},     {Call::write, ENOSPC}, {Call::kernel_copy, ENOSPC},
            {Call::kernel_copy, EXDEV}, {Call::extend, EFBIG}, {Call::sync, EIO},    {Call::rename, EACCES},
            {Call::close, EIO},     {Call::permissions, EPERM},
        };
        for (const auto& kind : kinds) {
            // The loop has no bound of its own; it ends at the first n that the run doesn't reach,
            // and not at the first success, since a run may get over a failed call and still
            // write.
            for (int n = 0;; ++n) {
                SCOPED_TRACE("call " + std::to_string(static_cast<int>(kind.call)) + ", errno " +
                             std::to_string(kind.error) + ", after " + std::to_string(n));
                set_folder(before);
                fault = {kind.call, kind.error, n};
                // The object that fakes the calls lives only inside this lambda, so it is gone
                // before the checks below read the files.
                const writer::WriteOutcome outcome = [&] {
                    const test::FakedSystemCalls faulty_calls(faulty);
                    return operation();
                }();
                // The marker "(none)" keeps a missing folder file apart from one that is there but
                // empty.
                const std::string now = exists() ? test::read_file(folder()) : "(none)";
                // Works on a copy, as the folder file may be there after one run and not after the
                // next. Anything beyond the source files and F.TV1 makes the lists differ.
                auto names = expected_names_;
                if (exists()) names.push_back("F.TV1");
                std::sort(names.begin(), names.end());
                EXPECT_EQ(dir_.names(), names) << "a temporary file is left";
                if (outcome.written) {
                    EXPECT_TRUE(now == after) << "written, but not the new folder file";
                } else {
                    // A failure after the rename (the directory's flush) leaves the new one.
                    EXPECT_TRUE(fault.hit);
                    EXPECT_TRUE(now == (before.empty() ? "(none)" : before) || now == after)
                        << "refused, and neither the old folder file nor the new one";
                    // Must stop here when there are no notices, since back() on an empty vector is
                    // undefined.
                    ASSERT_FALSE(outcome.notices.empty());
                    EXPECT_EQ(outcome.notices.back().level, writer::Notice::Level::error);
                }
                // The run that ends the loop met no fault, so the checks above have also shown
                // that an undisturbed run writes exactly `after`.
                if (!fault.hit) break;
            }
        }
    }

    std::string folder() const { return (dir_ / "F.TV1").string(); }
    bool exists() const { return std::filesystem::exists(dir_ / "F.TV1"); }
    // Makes a source file and records its name, so that the search for leftovers expects it. Use
    // each name once per test: a second call would list it twice.
    std::string file(const std::string& name, const std::string& bytes)
    {
        test::write_file(dir_ / name, bytes);
        expected_names_.push_back(name);
        std::sort(expected_names_.begin(), expected_names_.end());
        return (dir_ / name).string();
    }

    // Empty bytes mean that there is no folder file at all, which is how a test asks to start from
    // nothing.
    void set_folder(const std::string& bytes)
    {
        if (bytes.empty()) {
            std::filesystem::remove(dir_ / "F.TV1");
        } else {
            test::write_file(dir_ / "F.TV1", bytes);
        }
    }

    test::TempDir dir_;
    std::vector<std::string> expected_names_;  // besides the folder file
};

// Fills the name up to the 12 bytes used for it in an entry: "TWO" gets nine zeros. A name longer
// than 12 would make the subtraction wrap round.
std::string with_zeros(std::string name) { return name.append(12 - name.size(), '\0'); }

TEST_F(WriteFaults, UpdateInPlaceAndAppended)
{
    // One member shrinks from 300,000 bytes to 200,000 and the other grows from 5 to 70,000, so a
    // single update takes both ways: over the old bytes, and at the end of the file.
    const std::string old_a = pattern(300'000), b = pattern(5);
    const std::string before = FolderBuilder().member(with_zeros("A.DAT"), old_a).member(with_zeros("B.DAT"), b).bytes();
    const std::string new_a = std::string(200'000, 'a');
    const std::string new_b = std::string(70'000, 'b');
    std::string after = before;
    // The data begins at 128, after 64 bytes of header and two entries of 32. The old bytes of
    // A.DAT past the first 200,000 stay where they are, and its offset does not change.
    after.replace(128, new_a.size(), new_a);
    // The length lies at byte 20 of the entry, low byte first: 200,000 is 0x030D40, so 40 0D 03.
    // The fourth byte is zero already, as the old length also fits in three.
    after[64 + 20] = static_cast<char>(new_a.size() & 0xff);
    after[64 + 21] = static_cast<char>((new_a.size() >> 8) & 0xff);
    after[64 + 22] = static_cast<char>(new_a.size() >> 16);
    const auto end = static_cast<std::uint32_t>(before.size());
    // The second entry starts at 96. Its offset (byte 16) becomes the old end of the file and its
    // length (byte 20) 70,000, or 70 11 01 00.
    for (int i = 0; i < 4; ++i) {
        after[96 + 16 + i] = static_cast<char>(end >> (8 * i));
        after[96 + 20 + i] = static_cast<char>(static_cast<std::uint32_t>(new_b.size()) >> (8 * i));
    }
    after += new_b;
    const std::vector<std::string> files = {file("A.DAT", new_a), file("B.DAT", new_b)};
    each_fault(before, after, [&] { return test::write_one({folder(), {files.begin(), files.end()}}, writer::Update{files.size()}); });
}

TEST_F(WriteFaults, CreateOverAnOldFolderFileAndWhereNoneWas)
{
    const std::string one = pattern(150'000), two = std::string(3, 'x');
    const std::vector<std::string> files = {file("ONE.DAT", one), file("TWO", two)};
    const std::string after = FolderBuilder().member(with_zeros("ONE.DAT"), one).member(with_zeros("TWO"), two).bytes();
    each_fault(FolderBuilder().member(with_zeros("OLD"), "old").bytes(), after,
               [&] { return test::write_one({folder(), {files.begin(), files.end()}}, writer::Create{files.size()}); });
    // With no old folder file, a refused run must leave none behind, unless the new one is already
    // in place.
    each_fault("", after, [&] { return test::write_one({folder(), {files.begin(), files.end()}}, writer::Create{files.size()}); });
}

// Each edit under every fault, against what it writes when nothing fails
// (the bytes themselves are checked through vff's tests).
TEST_F(WriteFaults, EachEdit)
{
    const std::string before = FolderBuilder()
                                   .member(with_zeros("A.DAT"), pattern(300'000))
                                   .member(with_zeros("B.DAT"), pattern(5))
                                   .member(with_zeros("C.DAT"), std::string(70'000, 'c'))
                                   .bytes();
    const std::vector<std::string> files = {file("D.DAT", pattern(1000))};
    const std::vector<std::string> longer_b = {file("B.DAT", pattern(2000))};
    // Picks number 2 whatever entries it is shown, here B.DAT.
    const writer::Chooser second = [](std::span<const folder::EntryFields>) { return writer::Choice{{2}, {}}; };
    const std::vector<std::pair<std::string, std::function<writer::WriteOutcome()>>> edits = {
        {"add", [&] { return test::write_one({folder(), {files.begin(), files.end()}}, writer::Put{files.size()}); }},
        {"delete", [&] { return test::write_one({.folder = folder()}, writer::Remove{second}); }},
        {"rename", [&] { return test::write_one({.folder = folder()}, writer::Rename{"b.dat", "E.DAT"}); }},
        {"compact", [&] { return test::write_one({.folder = folder()}, writer::Compact{}); }},
        {"update in place",
         [&] { return test::write_one({folder(), {longer_b.begin(), longer_b.end()}}, writer::Update{1, false, true}); }},
        {"rename in place", [&] { return test::write_one({.folder = folder()}, writer::Rename{"b.dat", "E.DAT", true}); }},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        // One run without faults gives the bytes that the faulty runs are held to.
        set_folder(before);
        ASSERT_TRUE(edit().written);
        const std::string after = test::read_file(folder());
        // Demands a change from each edit but compact, and none from compact: this folder file has
        // no dead bytes to drop, so compacting it must give back the same bytes.
        EXPECT_NE(what != "compact", after == before);
        each_fault(before, after, edit);
    }
}

// A FILE that another program changes after vff looked at it, before its
// bytes are copied.
class Meddler final : public writer::Progress {
public:
    explicit Meddler(std::function<void()> meddle) : meddle_(std::move(meddle)) {}
    // The change happens here because the writer calls start() after it has taken the lengths of
    // the sources and before it copies them.
    void start(std::int64_t, std::int64_t) override { meddle_(); }
    void advance(std::int64_t, std::int64_t) override {}
    void end() override {}

private:
    std::function<void()> meddle_;
};

TEST(WriteMeanwhile, AFileChangedAfterItWasLookedAtChangesNothing)
{
    const test::TempDir dir;
    const std::string old = FolderBuilder().member(with_zeros("A.DAT"), "old").bytes();
    test::write_file(dir / "F.TV1", old);
    test::write_file(dir / "A.DAT", "new");
    const std::string folder = (dir / "F.TV1").string(), file = (dir / "A.DAT").string();
    // Each case leaves a length other than the 3 bytes of "new": 5, 2, 0 and 9.
    const struct {
        std::string what;
        std::function<void()> meddle;
    } cases[] = {
        // Only the length tells: the source is opened and read with no
        // second look at what it is.
        {"longer", [&] { test::write_file(dir / "A.DAT", "newer"); }},
        {"shorter", [&] { test::write_file(dir / "A.DAT", "ne"); }},
        {"emptied", [&] { test::write_file(dir / "A.DAT", ""); }},
        {"another file of another length under its name",
         [&] {
             // The rename puts a different file under the name, and also takes "other" away, so
             // that the listing checked below holds.
             test::write_file(dir / "other", "a new one");
             std::filesystem::rename(dir / "other", dir / "A.DAT");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Meddler meddler(c.meddle);
        for (const bool creating : {false, true}) {
            // Undoes the change of the run before, as both runs share one meddler.
            test::write_file(dir / "A.DAT", "new");
            const writer::WriteRequest request{folder, {file}, &meddler};
            const writer::WriteOutcome outcome =
                creating ? test::write_one(request, writer::Create{1}) : test::write_one(request, writer::Update{1});
            EXPECT_FALSE(outcome.written);
            EXPECT_EQ(outcome.notices, (std::vector<writer::Notice>{{writer::Notice::Level::error, file,
                                                                  "changed while the folder file was written; nothing is changed"}}));
            EXPECT_EQ(test::read_file(dir / "F.TV1"), old);
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.DAT", "F.TV1"}));
        }
    }
}

}  // namespace
