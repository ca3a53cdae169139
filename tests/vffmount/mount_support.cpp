/*
 * Starts vffmount for the tests, detects whether its mount has appeared and takes it down again.
 * Both mount classes ask the file system through is_mounted rather than trust the program's own
 * word, and poll with wait_until where a change may take a moment to show. Mount keeps the result
 * of one finished run, while ForegroundMount forks a child whose exit status is collected once and
 * kept in status_.
 */
#include "mount_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace test {
namespace {

using namespace std::chrono_literals;

bool wait_until(auto condition)
{
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last check counts a condition that came true during the final sleep.
    return condition();
}

std::string find_why_no_mount()
{
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing or closed to this user: no FUSE mount can be made";
    const TempDir dir;
    write_file(dir / "probe.tv1", header(0));
    fs::create_directory(dir / "mnt");
    // Declared after dir, so it is destroyed first and the mount is gone before the directory is
    // cleaned up.
    const Mount probe(dir / "probe.tv1", dir / "mnt");
    if (probe.result().status != 0 || !is_mounted(dir / "mnt")) {
        return "mounting is refused here (vffmount said: " + probe.result().err + ")";
    }
    return {};
}

}  // namespace

const std::string& why_no_mount()
{
    // The probe mount is made once per process; later calls return the stored answer.
    static const std::string why = find_why_no_mount();
    return why;
}

bool is_mounted(const fs::path& point)
{
    struct stat here;
    struct stat parent;
    // At the root of a mount, ".." leads to the directory outside it, so the device numbers
    // differ. A failed stat counts as not mounted.
    return stat(point.c_str(), &here) == 0 && stat((point / "..").c_str(), &parent) == 0 && here.st_dev != parent.st_dev;
}

pid_t server_of(const fs::path& point)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A file of /proc has no size to read by: it is read to its end.
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Arguments in cmdline each end in a NUL, so the match covers whole arguments; point must
        // be spelled as it was on the command line.
        if (command.starts_with(vffmount_binary + '\0') && command.ends_with('\0' + point.string() + '\0')) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return 0;
}

Result unmount(const fs::path& point, bool lazy)
{
    return run_binary("/usr/bin/fusermount3", point.parent_path(), {lazy ? "-uz" : "-u", point.string()});
}

Mount::Mount(const fs::path& folder, const fs::path& point, const std::vector<std::string>& options) : point_(point)
{
    std::vector<std::string> args = options;
    args.push_back(folder.string());
    args.push_back(point.string());
    result_ = run_binary(vffmount_binary, point.parent_path(), args);
}

Mount::~Mount()
{
    if (!is_mounted(point_)) return;
    unmount(point_);
    wait_until([&] { return !is_mounted(point_); });
}

ForegroundMount::ForegroundMount(const fs::path& folder, const fs::path& point, const fs::path& scratch,
                                 const std::vector<std::string>& options)
    : point_(point), err_(scratch / "vffmount.err")
{
    std::vector<std::string> args{vffmount_binary, "-f"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(folder.string());
    args.push_back(point.string());
    pid_ = fork();
    if (pid_ == 0) {
        // A relative folder path is resolved from the parent of the mount point, as in Mount.
        if (chdir(point.parent_path().c_str()) != 0) _exit(127);
        const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Also stops when the child ends early; that waitpid reaps it, so its status must stay in
    // status_ for wait().
    wait_until([&] { return is_mounted(point_) || waitpid(pid_, &status_, WNOHANG) == pid_; });
}

int ForegroundMount::wait()
{
    // -1 means not yet reaped. Death by a signal gives 128 plus its number, so SIGKILL (9) gives
    // 137.
    if (status_ != -1) return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    if (!wait_until([&] { return waitpid(pid_, &status_, WNOHANG) == pid_; })) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

void ForegroundMount::send(int signal) const
{
    kill(pid_, signal);
}

ForegroundMount::~ForegroundMount()
{
    if (is_mounted(point_)) unmount(point_);
    if (wait() == -1) {
        // After the timeout the child is killed, then reaped so that no zombie remains.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::vector<std::pair<std::string, std::string>> tree_of(const fs::path& dir)
{
    std::vector<std::pair<std::string, std::string>> tree;
    for (const auto& entry : fs::directory_iterator(dir)) {
        tree.emplace_back(entry.path().filename().string(), read_file(entry.path()));
    }
    // Directory order is unspecified; sorting lets two trees be compared with ==.
    std::sort(tree.begin(), tree.end());
    return tree;
}

}  // namespace test
