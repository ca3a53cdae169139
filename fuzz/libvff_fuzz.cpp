// libvff over callbacks that read any bytes: every entry, every name found,
// and the members' bytes, against the bytes themselves.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vff.h"
#include "folder/names.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz::require;

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::uint32_t most_a_read;  // the callback's short reads, some inputs
};

int input_size(void* context, std::uint64_t* size)
{
    *size = static_cast<const Input*>(context)->size;
    return 0;
}

int input_read(void* context, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* found)
{
    const auto& input = *static_cast<const Input*>(context);
    const std::uint64_t held = offset < input.size ? input.size - offset : 0;
    *found = static_cast<std::uint32_t>(std::min<std::uint64_t>({size, held, input.most_a_read}));
    if (*found > 0) std::memcpy(buffer, input.data + offset, *found);
    return 0;
}

// The byte kelpo writes at `offset` of the folder file.
std::uint8_t byte_at(const Input& input, std::int64_t offset)
{
    return offset < static_cast<std::int64_t>(input.size) ? input.data[offset] : 0;
}

void check_member(const vff_folder* folder, const Input& input, std::uint32_t index, const vff_entry& entry)
{
    // Enough of each member to reach past the end of any input here.
    const auto length = static_cast<std::uint32_t>(std::clamp(entry.data_length, 0, 8192));
    std::vector<std::uint8_t> bytes(length, 0xAA);
    const vff_error error = vff_read(folder, index, 0, bytes.data(), length, nullptr);
    const std::int64_t first = entry.data_offset;
    const std::int64_t kept = first < 0 ? 0 : std::clamp<std::int64_t>(VFF_MAX_OFFSET + 1 - first, 0, length);
    require(error == (kept < length ? VFF_ERROR_OFFSET_BOUND : VFF_OK));
    for (std::uint32_t i = 0; i < length; ++i) require(bytes[i] == (i < kept ? byte_at(input, first + i) : 0xAA));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input{data, size, size % 2 == 0 ? UINT32_MAX : static_cast<std::uint32_t>(1 + size % 61)};
    const vff_input callbacks{&input, input_size, input_read};
    vff_folder* folder = nullptr;
    std::int32_t system_error = -1;
    const vff_error error = vff_open_input(&callbacks, &folder, &system_error);
    require(system_error == 0);
    const bool magic = size >= 20 && std::memcmp(data, "Velkrune File Folder", 20) == 0;
    if (!magic) {
        require(error == VFF_ERROR_NOT_FOLDER && folder == nullptr);
        return 0;
    }
    if (error != VFF_OK) {
        require(error == VFF_ERROR_TRUNCATED && folder == nullptr);
        return 0;
    }
    const std::uint32_t count = vff_count(folder);
    require(64 + 32 * std::uint64_t{count} <= size || count == 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        vff_entry entry;
        require(vff_entry_at(folder, i, &entry) == VFF_OK);
        require(std::memcmp(entry.raw, data + 64 + 32 * i, 32) == 0);
        require(entry.name_length <= 12 && std::strlen(entry.name) == entry.name_length);
        require(std::memcmp(entry.name, entry.raw, entry.name_length) == 0);
        std::uint32_t found = 0;
        // The name finds this entry or a later one that extraction writes
        // under the same name; a name that extraction refuses, none.
        if (entry.name_length > 0) {
            const vff_error looked_up = vff_find(folder, entry.name_utf8, &found);
            if (folder::file_name(entry.name).refused) {
                require(looked_up == VFF_ERROR_NOT_FOUND);
            } else {
                require(looked_up == VFF_OK && found >= i);
            }
        }
        check_member(folder, input, i, entry);
    }
    vff_close(folder);
    return 0;
}
