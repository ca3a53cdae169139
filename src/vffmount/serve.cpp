#include "vffmount/serve.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "vffmount/mount_table.hpp"
#include "vffmount/refusals.hpp"

namespace vffmount {
namespace {

// libfuse says what it refuses through one function for the whole process,
// a line now and then in several pieces. Its debugging lines (-o debug) pass
// as libfuse writes them.
Report* fuse_messages = nullptr;
std::mutex fuse_line_mutex;
std::string fuse_line;

void tell_fuse_message(fuse_log_level level, const char* format, va_list arguments)
{
    if (level > FUSE_LOG_WARNING) {
        std::vfprintf(stderr, format, arguments);
        return;
    }
    if (fuse_messages == nullptr) return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    const std::lock_guard lock(fuse_line_mutex);
    fuse_line += text;
    if (!fuse_line.ends_with('\n')) return;
    std::string_view line(fuse_line);
    if (line.starts_with("fuse: ")) line.remove_prefix(6);
    while (line.ends_with('\n')) line.remove_suffix(1);
    fuse_messages->say_of_run(level <= FUSE_LOG_ERR ? Severity::error : Severity::warning, line);
    fuse_line.clear();
}

// FUSE takes its options as comma-separated lists, with "\," for a comma
// inside a value.
std::string escaped_option_value(std::string_view value)
{
    std::string escaped;
    for (const char c : value) {
        if (c == ',' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

struct FuseArguments {
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    FuseArguments() = default;
    FuseArguments(const FuseArguments&) = delete;
    FuseArguments& operator=(const FuseArguments&) = delete;
    ~FuseArguments() { fuse_opt_free_args(&args); }
    void add(const std::string& argument) { fuse_opt_add_arg(&args, argument.c_str()); }
};

// The user's options first; then what the mount must be whatever they say:
// read-only, its permissions checked by the kernel, its reads no larger than
// the answers that are spliced (max_read, which INIT says again).
void add_mount_options(FuseArguments& arguments, const Options& options)
{
    arguments.add("vffmount");
    for (const std::string& list : options.fuse_options) {
        arguments.add("-o");
        arguments.add(list);
    }
    arguments.add("-o");
    arguments.add("ro,default_permissions,max_read=" + std::to_string(max_read_bytes) +
                  ",subtype=vff,fsname=" + escaped_option_value(options.folder));
}

struct FuseDeleter {
    void operator()(fuse* f) const { fuse_destroy(f); }
};

// The command ends once the mount is served from a child that has left the
// terminal, with the status the mount has so far: libfuse's own daemon
// start always ends with 0, and a mount with warnings ends with 1.
void settle_in_background(Report& report, int status_pipe)
{
    setsid();
    // The mount must not keep the directory it was started in busy, nor the
    // terminal or a pipe that waits for its end.
    if (chdir("/") != 0) {
        // The root is there to be entered; should it not be, the mount
        // stays where it was started.
    }
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2 && null >= 0; ++fd) dup2(null, fd);
    if (null > 2) close(null);
    report.to_system_log();
    const auto status = static_cast<unsigned char>(report.status());
    if (write(status_pipe, &status, 1) != 1) {
        // The command has gone already: there is no one to tell.
    }
    close(status_pipe);
}

// The kernel reads ahead of a reader no further than the mount's device
// allows, 128 KiB unless told: root tells it the read-ahead vffmount asked
// for at INIT. Elsewhere it stays as it was.
void set_read_ahead(const std::string& point)
{
    if (geteuid() != 0) return;
    const std::optional<MountEntry> mount = mount_at(point);
    if (!mount) return;
    try {
        fileio::File setting =
            fileio::open_for_update(fileio::Directory::current(), "/sys/class/bdi/" + mount->device + "/read_ahead_kb",
                                    fileio::Step{});
        const std::string kilobytes = std::to_string(read_ahead_bytes / 1024);
        setting.write(std::as_bytes(std::span(kilobytes)), fileio::Step{});
    } catch (const fileio::Error&) {
        // Kept as the kernel set it: reads are slower, never wrong.
    }
}

int serve_mounted(Mounted& mounted, fuse* f, int status_pipe)
{
    if (status_pipe >= 0) settle_in_background(mounted.report, status_pipe);
    // The watch's thread is started here, in the process that serves: a
    // thread does not pass to the child that goes to the background.
    mounted.session = f;
    const Watch watch(mounted.folder.directory().handle(), mounted.folder.name(),
                      [&mounted] { folder_file_touched(mounted); });
    mounted.watch = &watch;
    fuse_loop_config* config = fuse_loop_cfg_create();
    const int ended = fuse_loop_mt(f, config);
    fuse_loop_cfg_destroy(config);
    mounted.watch = nullptr;
    // After a lazy unmount the kernel ends the connection with ECONNABORTED
    // rather than ENODEV when a request was being handed over as it went:
    // the mount has ended as it was asked to all the same.
    if (ended < 0 && ended != -ECONNABORTED) {
        mounted.report.say_of_run(Severity::error, std::string("the mount failed: ") + std::strerror(-ended));
    }
    return mounted.report.status();
}

}  // namespace

int leave_for_background(Report& report)
{
    int status_pipe[2];
    // Close-on-exec: a fusermount3 that mounts for a user must not keep the
    // command waiting.
    const pid_t child = pipe2(status_pipe, O_CLOEXEC) == 0 ? fork() : -1;
    if (child < 0) {
        report.say_of_run(Severity::error, std::string("cannot go to the background: ") + std::strerror(errno));
        return -1;
    }
    if (child > 0) {
        close(status_pipe[1]);
        unsigned char status = failure;  // the child ended before it served
        while (read(status_pipe[0], &status, 1) < 0 && errno == EINTR) {
        }
        _exit(status);
    }
    close(status_pipe[0]);
    return status_pipe[1];
}

int serve(const Options& options, Mounted& mounted, const std::optional<std::string>& point_refusal, int status_pipe)
{
    if (point_refusal) {
        mounted.report.say_of_run(Severity::error, *point_refusal);
        return failure;
    }
    if (options.allow_other) {
        if (const auto refusal = sharing_refusal(mounted.folder, options.folder)) {
            mounted.report.say(Severity::error, {}, *refusal);
            return failure;
        }
    }
    fuse_messages = &mounted.report;
    fuse_set_log_func(tell_fuse_message);
    FuseArguments arguments;
    add_mount_options(arguments, options);
    const std::unique_ptr<fuse, FuseDeleter> f(fuse_new(&arguments.args, &operations(), sizeof(fuse_operations), &mounted));
    if (!f) return failure;
    // Absolute, as libfuse unmounts by this path once the mount has gone to
    // the background, from the root directory.
    const std::string point = std::filesystem::absolute(options.mountpoint).lexically_normal().string();
    if (fuse_mount(f.get(), point.c_str()) != 0) return failure;
    set_read_ahead(point);
    fuse_session* session = fuse_get_session(f.get());
    if (fuse_set_signal_handlers(session) != 0) {
        fuse_unmount(f.get());
        return failure;
    }
    serve_mounted(mounted, f.get(), status_pipe);
    fuse_remove_signal_handlers(session);
    fuse_unmount(f.get());
    return mounted.report.status();
}

}  // namespace vffmount
