#pragma once
// A watch on the folder file: a thread of its own that hears, through
// inotify, each change of the file or of the name it was opened by, and a
// nudge from any thread that has seen a change itself. Each is handed to
// `heard` on the watch's own thread, where it may take as long as it must
// (dropping the kernel's cache waits for reads in flight to end).

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace vffmount {

class Watch {
public:
    // `directory` (open for as long as the watch) and `name`: where the
    // folder file was opened.
    Watch(int directory, const std::string& name, std::function<void()> heard);
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch();

    // From any thread, a request's too: `heard` is called soon on the
    // watch's thread.
    void nudge() const;

private:
    void run();
    bool name_concerned(const char* buffer, long size) const;

    std::string name_;
    std::function<void()> heard_;
    int inotify_ = -1;
    int wake_ = -1;  // an eventfd: a nudge, or the end
    int file_watch_ = -1;
    int directory_watch_ = -1;
    std::atomic<bool> ending_ = false;
    std::thread thread_;
};

}  // namespace vffmount
