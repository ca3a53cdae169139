#pragma once
// Mounts made by the built vffmount, in the background or in the foreground,
// and always unmounted again.

#include <sys/types.h>

#include <string>
#include <vector>

#include "../support.hpp"

namespace test {

// Why no mount can be made here, or empty: /dev/fuse missing, or a first
// mount refused.
const std::string& why_no_mount();

#define SKIP_WITHOUT_FUSE()                                              \
    do {                                                                 \
        if (!test::why_no_mount().empty()) GTEST_SKIP() << test::why_no_mount(); \
    } while (false)

// The point is a mount point: it lies on another file system than its parent.
bool is_mounted(const fs::path& point);

// The vffmount that serves the mount at `point` in the background, or 0.
pid_t server_of(const fs::path& point);

// fusermount3 -u, or with `lazy` -uz; its result.
Result unmount(const fs::path& point, bool lazy = false);

// vffmount FOLDER POINT with `options` before them, run as a user runs it;
// the mount it made (if any) is unmounted at the end.
class Mount {
public:
    Mount(const fs::path& folder, const fs::path& point, const std::vector<std::string>& options = {});
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    const Result& result() const { return result_; }

private:
    fs::path point_;
    Result result_;
};

// vffmount -f, running until unmounted; its standard error goes to a file.
class ForegroundMount {
public:
    ForegroundMount(const fs::path& folder, const fs::path& point, const fs::path& scratch,
                    const std::vector<std::string>& options = {});
    ~ForegroundMount();
    ForegroundMount(const ForegroundMount&) = delete;
    ForegroundMount& operator=(const ForegroundMount&) = delete;

    // Waits (at most a few seconds) until it ends; its exit status, or -1.
    int wait();
    std::string err() const { return read_file(err_); }
    void send(int signal) const;

private:
    fs::path point_;
    fs::path err_;
    pid_t pid_;
    int status_ = -1;
};

inline const std::string vffmount_binary = VFFMOUNT_BINARY;
inline const std::string vff_binary = VFF_BINARY;

// The names in a directory, sorted, and each file's bytes.
std::vector<std::pair<std::string, std::string>> tree_of(const fs::path& dir);

}  // namespace test
