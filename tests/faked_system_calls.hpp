#pragma once
// A test's own system calls in force for as long as it lives, and the
// system's own back after, however the test leaves (a failed ASSERT returns
// early, a run may throw): no later test meets a faked system.

#include "fileio/system_posix.hpp"

namespace test {

class FakedSystemCalls {
public:
    explicit FakedSystemCalls(const fileio::SystemCalls& faked) { fileio::system_calls() = faked; }
    ~FakedSystemCalls() { fileio::system_calls() = fileio::real_system_calls(); }
    FakedSystemCalls(const FakedSystemCalls&) = delete;
    FakedSystemCalls& operator=(const FakedSystemCalls&) = delete;
};

}  // namespace test
