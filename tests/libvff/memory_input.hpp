#pragma once
// An input in memory for libvff's tests, read through the callbacks of a
// vff_input.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

// An input in memory, read through the callbacks.
struct Memory {
    std::string bytes;
    int fail_reads_with = 0;  // a read callback's failure, when not 0
};

inline int memory_size(void* context, std::uint64_t* size)
{
    *size = static_cast<const Memory*>(context)->bytes.size();
    return 0;
}

inline int memory_read(void* context, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* found)
{
    const auto& memory = *static_cast<const Memory*>(context);
    if (memory.fail_reads_with != 0) return memory.fail_reads_with;
    const std::uint64_t held = offset < memory.bytes.size() ? memory.bytes.size() - offset : 0;
    *found = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, held));
    std::memcpy(buffer, memory.bytes.data() + std::min<std::uint64_t>(offset, memory.bytes.size()), *found);
    return 0;
}
