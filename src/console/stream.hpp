#pragma once
// Standard output and standard error as a conventional program uses them:
// UTF-8 text (shown as its characters on a Windows console) and raw bytes.

#include <cstdint>
#include <span>
#include <string_view>

namespace console {

class Stream {
public:
    static Stream standard_output();
    static Stream standard_error();
    // Any open descriptor or handle the caller keeps open while this is used.
    Stream(std::intptr_t handle, bool terminal) : handle_(handle), terminal_(terminal) {}

    // Decided once, when it is made.
    bool terminal() const { return terminal_; }

    // A refusal of the system is raised as a fileio::Error.
    void write_text(std::string_view utf8) const;
    void write_bytes(std::span<const std::byte> bytes) const;

private:
    std::intptr_t handle_;
    bool terminal_;
};

}  // namespace console
