#pragma once
// The system calls that file access makes, in one table. Tests replace some
// of them to make the system refuse; the program never changes it.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace fileio {

struct SystemCalls {
    int (*openat)(int dir, const char* name, int flags, mode_t mode);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* status);
    int (*fstatat)(int dir, const char* name, struct stat* status, int flags);
    int (*unlinkat)(int dir, const char* name, int flags);
    int (*set_status_flags)(int fd, int flags);  // fcntl F_SETFL
    ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
    ssize_t (*write)(int fd, const void* buffer, size_t size);
    ssize_t (*copy_file_range)(int in, loff_t* in_offset, int out, loff_t* out_offset, size_t size,
                               unsigned flags);
    int (*ftruncate)(int fd, off_t length);
    int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
    int (*faccessat)(int dir, const char* name, int mode, int flags);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fsync)(int fd);
    int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
    int (*flock)(int fd, int operation);
    int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
    int (*mkdirat)(int dir, const char* name, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
};

// The system's own calls.
const SystemCalls& real_system_calls();

// The calls in force.
SystemCalls& system_calls();

}  // namespace fileio
