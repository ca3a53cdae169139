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

// What 1.2 tells of an entry agrees with 1.1 and with the bytes: it is
// extracted exactly when its name is taken and kelpo reaches every byte, its
// file name finds it or a later entry of that name, each problem names
// another entry, and the extent covers what vff_read reads.
void check_survey(const vff_folder* folder, const Input& input, std::uint32_t index, const vff_entry& entry)
{
    const std::uint32_t count = vff_count(folder);
    std::uint32_t bits = 0;
    require(vff_problems(folder, index, &bits) == VFF_OK);
    char name[VFF_NAME_UTF8_SIZE];
    const bool named = vff_file_name(folder, index, name) == VFF_OK;
    const bool extracted = named && (bits & VFF_PROBLEM_OFFSET_BOUND) == 0;
    require(vff_is_extracted(folder, index) == (extracted ? 1 : 0));
    std::uint32_t found = UINT32_MAX;
    const vff_error looked_up = vff_find_output(folder, name, &found);
    if (extracted) {
        char found_name[VFF_NAME_UTF8_SIZE];
        require(looked_up == VFF_OK && found >= index && found < count && vff_is_extracted(folder, found) == 1);
        require(vff_file_name(folder, found, found_name) == VFF_OK && std::strcmp(found_name, name) == 0);
    }
    for (std::uint32_t i = 0; i < vff_problem_count(folder, index); ++i) {
        vff_problem problem;
        require(vff_problem_at(folder, index, i, &problem) == VFF_OK);
        require(problem.other >= -1 && problem.other < static_cast<std::int32_t>(count));
        require(problem.other != static_cast<std::int32_t>(index) && problem.text[0] != '\0');
        require(std::strlen(problem.kind) > 0 && std::strlen(problem.kind) < VFF_KIND_SIZE);
    }
    const auto length = static_cast<std::uint32_t>(std::max(entry.data_length, 0));
    std::uint64_t offset = 0;
    std::uint32_t in_file = 0;
    const vff_error extent = vff_extent(folder, index, 0, length, &offset, &in_file);
    const std::int64_t first = entry.data_offset;
    const std::int64_t kept = first < 0 ? 0 : std::clamp<std::int64_t>(VFF_MAX_OFFSET + 1 - first, 0, length);
    require(extent == (kept < length ? VFF_ERROR_OFFSET_BOUND : VFF_OK));
    const std::int64_t inside = first < 0 ? 0 : std::clamp<std::int64_t>(static_cast<std::int64_t>(input.size) - first, 0, kept);
    require(in_file == inside && (first < 0 || offset == static_cast<std::uint64_t>(first)));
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
        // Kept, the entries that begin inside the input, and the problem.
        require(vff_open_input_with(&callbacks, VFF_OPEN_CUT_DIRECTORY, &folder, &system_error) == VFF_OK);
        const auto stored = static_cast<std::int16_t>(byte_at(input, 34) | byte_at(input, 35) << 8);
        const std::int64_t beginning_inside = std::max<std::int64_t>(static_cast<std::int64_t>(size) - 33, 0) / 32;
        require(vff_count(folder) == std::min<std::int64_t>(beginning_inside, stored));
        vff_problem problem;
        require(vff_problem_at(folder, VFF_WHOLE_FOLDER, 0, &problem) == VFF_OK);
        require(std::strcmp(problem.kind, "directory_past_end") == 0 && problem.severity == VFF_SEVERITY_ERROR);
        for (std::uint32_t i = 0; i < vff_count(folder); ++i) {
            vff_entry entry;
            require(vff_entry_at(folder, i, &entry) == VFF_OK);
            check_member(folder, input, i, entry);
            check_survey(folder, input, i, entry);
        }
        vff_close(folder);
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
        check_survey(folder, input, i, entry);
    }
    vff_output output;
    char text[256];
    const vff_error limits = vff_output_check(folder, nullptr, 0, &output, text, sizeof text);
    require(limits == VFF_OK || (limits == VFF_ERROR_REFUSED && text[0] != '\0'));
    vff_close(folder);
    return 0;
}
