#include "vffmount/watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vffmount {
namespace {

// Whatever could make the file's bytes or attributes other than they were.
constexpr std::uint32_t file_events = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
// Another file put in its place under its name.
constexpr std::uint32_t directory_events = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;

}  // namespace

Watch::Watch(int directory, const std::string& name, std::function<void()> heard)
    : name_(name), heard_(std::move(heard))
{
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // inotify takes paths alone: the directory's own, through its descriptor,
    // as the mount in the background has left the directory it started in.
    const std::string dir = "/proc/self/fd/" + std::to_string(directory);
    // Where inotify is not to be had (its watches used up), changes are
    // still seen by every read that reaches the daemon; only a page the
    // kernel has kept may be served after a change until then.
    if (inotify_ >= 0) {
        file_watch_ = inotify_add_watch(inotify_, (dir + "/" + name).c_str(), file_events);
        directory_watch_ = inotify_add_watch(inotify_, dir.c_str(), directory_events | IN_ONLYDIR);
    }
    thread_ = std::thread([this] { run(); });
}

Watch::~Watch()
{
    ending_ = true;
    nudge();
    thread_.join();
    if (inotify_ >= 0) close(inotify_);
    if (wake_ >= 0) close(wake_);
}

void Watch::nudge() const
{
    const std::uint64_t one = 1;
    if (write(wake_, &one, sizeof one) != sizeof one) {
        // The count is as high as it goes: a nudge is pending already.
    }
}

bool Watch::name_concerned(const char* buffer, long size) const
{
    bool concerned = false;
    for (long at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->wd == file_watch_) concerned = true;
        // The directory's own attributes (who may enter it), or its entry of
        // that name.
        if (event->wd == directory_watch_ && (event->len == 0 || name_ == event->name)) concerned = true;
        if (event->mask & IN_Q_OVERFLOW) concerned = true;
        at += static_cast<long>(sizeof(inotify_event) + event->len);
    }
    return concerned;
}

void Watch::run()
{
    alignas(inotify_event) char buffer[16384];
    pollfd waiting[2] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    const nfds_t count = inotify_ >= 0 ? 2 : 1;
    while (true) {
        if (poll(waiting, count, -1) < 0 && errno != EINTR) return;
        bool heard = false;
        std::uint64_t nudges = 0;
        if (read(wake_, &nudges, sizeof nudges) == sizeof nudges) heard = true;
        if (ending_) return;
        for (long size; count == 2 && (size = read(inotify_, buffer, sizeof buffer)) > 0;) {
            heard = name_concerned(buffer, size) || heard;
        }
        if (heard) heard_();
    }
}

}  // namespace vffmount
