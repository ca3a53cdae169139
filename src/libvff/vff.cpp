// The C interface over the folder reader. Every call catches what the layers
// below throw and turns it into a vff_error: nothing crosses into C.

#include "vff.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "fileio/fileio.hpp"
#include "text/cp437.hpp"
#include "folder/names.hpp"
#include "folder/reader.hpp"
#include "libvff/callback_source.hpp"
#include "libvff/guarded.hpp"
#include "libvff/open.hpp"

// The directory is read whole at the open; afterwards only member reads reach
// the source, so every other call is a look at memory that never changes.
struct vff_folder {
    std::unique_ptr<folder::Source> source;
    std::vector<vff_entry> entries;
    // Each entry's name as extraction writes it; none where it is refused.
    std::vector<std::optional<std::string>> file_names;
    std::vector<std::uint32_t> problems;  // VFF_PROBLEM_ bits, entry by entry
};

namespace {


void copy_text(const std::string& text, std::span<char> into)
{
    const std::size_t size = std::min(text.size(), into.size() - 1);
    std::memcpy(into.data(), text.data(), size);
    into[size] = '\0';
}

vff_entry c_entry(const folder::Entry& entry)
{
    vff_entry c{};
    c.data_offset = entry.data_offset;
    c.data_length = entry.data_length;
    c.name_length = static_cast<std::uint32_t>(entry.name.size());
    std::memcpy(c.raw, entry.raw.data(), entry.raw.size());
    copy_text(entry.name, c.name);
    copy_text(text::from_cp437(entry.name), c.name_utf8);
    return c;
}

// How many of the member's bytes kelpo writes before it refuses one: none
// for a negative data offset, and none past the offset bound.
std::int64_t bytes_kelpo_writes(const vff_entry& entry)
{
    const std::int64_t length = std::max(entry.data_length, 0);
    if (entry.data_offset < 0) return 0;
    return std::min(length, folder::max_offset + 1 - entry.data_offset);
}

std::optional<std::string> written_name(std::string_view stored)
{
    folder::FileName file = folder::file_name(stored);
    if (file.refused) return std::nullopt;
    return std::move(file.name);
}

// Each entry's problems; an entry's name shared with a later entry's is
// found in one pass from the last entry back.
std::vector<std::uint32_t> problems_of(const vff_folder& folder, std::int64_t size)
{
    const auto& entries = folder.entries;
    std::vector<std::uint32_t> problems(entries.size(), 0);
    std::unordered_set<std::string> later_names;
    for (std::size_t i = entries.size(); i-- > 0;) {
        const vff_entry& entry = entries[i];
        const std::int64_t length = std::max(entry.data_length, 0);
        if (bytes_kelpo_writes(entry) < length) problems[i] |= VFF_PROBLEM_OFFSET_BOUND;
        if (length > 0 && std::int64_t{entry.data_offset} + length > size) problems[i] |= VFF_PROBLEM_PAST_END;
        const auto& name = folder.file_names[i];
        if (!name) {
            problems[i] |= VFF_PROBLEM_REFUSED_NAME;
        } else if (!later_names.insert(folder::ascii_upper_case(*name)).second) {
            problems[i] |= VFF_PROBLEM_DUPLICATE_NAME;
        }
    }
    return problems;
}

}  // namespace

vff_error libvff::open_over(std::unique_ptr<folder::Source> source, vff_folder** out)
{
    folder::Reader reader(*source);
    const std::int64_t size = source->size();
    if (!reader.has_magic()) return VFF_ERROR_NOT_FOLDER;
    const std::int32_t count = std::max<std::int32_t>(reader.entry_count(), 0);
    if (count > 0 && folder::entry_offset(count) + static_cast<std::int64_t>(folder::entry_size) > size) {
        return VFF_ERROR_TRUNCATED;
    }
    auto opened = std::make_unique<vff_folder>();
    opened->entries.reserve(static_cast<std::size_t>(count));
    opened->file_names.reserve(static_cast<std::size_t>(count));
    for (std::int32_t number = 1; number <= count; ++number) {
        const folder::Entry entry = reader.entry(number);
        opened->entries.push_back(c_entry(entry));
        opened->file_names.push_back(written_name(entry.name));
    }
    opened->problems = problems_of(*opened, size);
    opened->source = std::move(source);
    *out = opened.release();
    return VFF_OK;
}

extern "C" {

vff_error vff_open_input(const vff_input* input, vff_folder** folder, std::int32_t* system_error)
{
    if (folder != nullptr) *folder = nullptr;
    return libvff::guarded(system_error, [&] {
        if (input == nullptr || input->size == nullptr || input->read_at == nullptr || folder == nullptr) {
            return VFF_ERROR_ARGUMENT;
        }
        return libvff::open_over(libvff::callback_source(*input), folder);
    });
}

void vff_close(vff_folder* folder)
{
    delete folder;
}

std::uint32_t vff_count(const vff_folder* folder)
{
    return folder == nullptr ? 0 : static_cast<std::uint32_t>(folder->entries.size());
}

vff_error vff_entry_at(const vff_folder* folder, std::uint32_t index, vff_entry* entry)
{
    if (folder == nullptr || entry == nullptr || index >= folder->entries.size()) return VFF_ERROR_ARGUMENT;
    *entry = folder->entries[index];
    return VFF_OK;
}

vff_error vff_find(const vff_folder* folder, const char* name_utf8, std::uint32_t* index)
{
    return libvff::guarded(nullptr, [&] {
        if (folder == nullptr || name_utf8 == nullptr || index == nullptr) return VFF_ERROR_ARGUMENT;
        // Text that no stored name shows (not UTF-8, or a character outside
        // the code page) names no member.
        const std::optional<std::string> stored = text::to_cp437(name_utf8);
        const std::optional<std::string> wanted = stored ? written_name(*stored) : std::nullopt;
        if (!wanted) return VFF_ERROR_NOT_FOUND;
        const auto& names = folder->file_names;
        const auto last = std::find_if(names.rbegin(), names.rend(), [&](const std::optional<std::string>& name) {
            return name && folder::equal_ignoring_ascii_case(*name, *wanted);
        });
        if (last == names.rend()) return VFF_ERROR_NOT_FOUND;
        *index = static_cast<std::uint32_t>(names.rend() - last - 1);
        return VFF_OK;
    });
}

vff_error vff_read(const vff_folder* folder, std::uint32_t index, std::uint32_t position, void* buffer,
                   std::uint32_t size, std::int32_t* system_error)
{
    return libvff::guarded(system_error, [&] {
        if (folder == nullptr || (buffer == nullptr && size > 0) || index >= folder->entries.size()) {
            return VFF_ERROR_ARGUMENT;
        }
        const vff_entry& entry = folder->entries[index];
        const std::int64_t end = std::int64_t{position} + size;
        if (end > std::max(entry.data_length, 0)) return VFF_ERROR_ARGUMENT;
        const std::int64_t writes = bytes_kelpo_writes(entry);
        const std::int64_t readable = std::clamp<std::int64_t>(writes - position, 0, size);
        const std::span bytes(static_cast<std::byte*>(buffer), static_cast<std::size_t>(readable));
        const folder::Entry member{static_cast<std::int32_t>(index) + 1, {}, {}, entry.data_offset, entry.data_length};
        folder::Reader(*folder->source).read_member(member, position, bytes);
        return size > 0 && end > writes ? VFF_ERROR_OFFSET_BOUND : VFF_OK;
    });
}

const char* vff_strerror(vff_error error)
{
    switch (error) {
    case VFF_OK: return "no error";
    case VFF_ERROR_SYSTEM: return "the system refused an open or a read";
    case VFF_ERROR_INPUT: return "the input's callback failed";
    case VFF_ERROR_NOT_FOLDER: return "not a folder file";
    case VFF_ERROR_TRUNCATED: return "the directory runs past the end of the folder file";
    case VFF_ERROR_NOT_FOUND: return "no member of that name";
    case VFF_ERROR_OFFSET_BOUND: return "a member byte lies outside offsets 0 to 2,147,483,646";
    case VFF_ERROR_ARGUMENT: return "an argument is missing or out of range";
    case VFF_ERROR_NO_MEMORY: return "out of memory";
    case VFF_ERROR_REFUSED: return "refused: nothing was written";
    }
    return "unknown error";
}

const char* vff_version(void)
{
    return VFF_VERSION_TEXT;
}

vff_error vff_file_name(const vff_folder* folder, std::uint32_t index, char* name_utf8)
{
    return libvff::guarded(nullptr, [&] {
        if (folder == nullptr || name_utf8 == nullptr || index >= folder->entries.size()) return VFF_ERROR_ARGUMENT;
        const auto& name = folder->file_names[index];
        copy_text(name ? text::from_cp437(*name) : std::string(), std::span(name_utf8, VFF_NAME_UTF8_SIZE));
        return name ? VFF_OK : VFF_ERROR_REFUSED;
    });
}

vff_error vff_problems(const vff_folder* folder, std::uint32_t index, std::uint32_t* problems)
{
    if (folder == nullptr || problems == nullptr || index >= folder->entries.size()) return VFF_ERROR_ARGUMENT;
    *problems = folder->problems[index];
    return VFF_OK;
}

}  // extern "C"
