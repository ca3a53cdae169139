// A new folder file of any set of members, then one of them put back, each
// read back by the folder reader: every member's name and bytes as given.

#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "folder/memory_source.hpp"
#include "text/cp437.hpp"
#include "folder/names.hpp"
#include "folder/reader.hpp"
#include "writer/transaction.hpp"
#include "fuzz_support.hpp"

namespace {

namespace fs = std::filesystem;

using fuzz::require;

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Member {
    std::string name;   // as the file is named, UTF-8
    std::string bytes;
};

// The folder file's members, read back.
std::vector<Member> read_back(const fs::path& folder_file)
{
    const std::string bytes = read(folder_file);
    folder::MemorySource source(std::as_bytes(std::span(bytes)));
    folder::Reader reader(source);
    require(reader.has_magic());
    std::vector<Member> members;
    for (std::int32_t number = 1; number <= reader.entry_count(); ++number) {
        const folder::Entry entry = reader.entry(number);
        std::string bytes(static_cast<std::size_t>(std::max(entry.data_length, 0)), '\0');
        reader.read_member(entry, 0, std::as_writable_bytes(std::span(bytes)));
        members.push_back({text::from_cp437(entry.name()), bytes});
    }
    return members;
}

// Characters a member name is made of: plain, lower case, code page 437
// letters, and a few that names may not hold.
const char* const pieces[] = {"A", "b", "Z", "0", ".", "_", "-", "\xc3\xa9", "\xc3\x89", "\xc3\x87", "~", " ", "*", "\xe2\x82\xac"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const fs::path dir = fuzz::fresh_run_directory("vff-write-fuzz");

    std::vector<Member> members(input.ConsumeIntegralInRange<std::size_t>(0, 12));
    std::vector<std::string> files;
    for (Member& member : members) {
        for (std::size_t n = input.ConsumeIntegralInRange<std::size_t>(1, 9); n > 0; --n) {
            member.name += pieces[input.ConsumeIntegralInRange<std::size_t>(0, std::size(pieces) - 1)];
        }
        member.bytes = input.ConsumeRandomLengthString(600);
        // Each FILE in a directory of its own, so that names equal but for
        // case can be given.
        const fs::path home = dir / std::to_string(files.size());
        fs::create_directory(home);
        write(home / member.name, member.bytes);
        files.push_back((home / member.name).string());
    }
    const bool upper_case = input.ConsumeBool();
    const fs::path folder_file = dir / "F.TV1";
    const writer::Edit create = writer::Create{files.size(), {.upper_case = upper_case}};
    const writer::WriteOutcome created =
        writer::write({folder_file.string(), {files.begin(), files.end()}}, std::span(&create, 1));
    if (!created.written) {
        require(!created.notices.empty() && !fs::exists(folder_file));
        return 0;
    }
    std::vector<Member> expected = members;
    if (upper_case) {
        for (Member& member : expected) member.name = text::from_cp437(folder::ascii_upper_case(*text::to_cp437(member.name)));
    }
    const std::vector<Member> back = read_back(folder_file);
    require(back.size() == expected.size());
    for (std::size_t i = 0; i < back.size(); ++i) require(back[i].name == expected[i].name && back[i].bytes == expected[i].bytes);
    if (members.empty()) return 0;

    // One member put back with other bytes: it reads as those, the others as before.
    const std::size_t changed = input.ConsumeIntegralInRange<std::size_t>(0, members.size() - 1);
    expected[changed].bytes = input.ConsumeRandomLengthString(900);
    const fs::path replacement = dir / "new" / members[changed].name;
    fs::create_directory(dir / "new");
    write(replacement, expected[changed].bytes);
    const std::string before = read(folder_file);
    const writer::Edit update = writer::Update{1};
    const writer::WriteOutcome updated = writer::write({folder_file.string(), {replacement.string()}}, std::span(&update, 1));
    require(updated.written);
    const std::vector<Member> after = read_back(folder_file);
    require(after.size() == expected.size());
    for (std::size_t i = 0; i < after.size(); ++i) require(after[i].name == expected[i].name && after[i].bytes == expected[i].bytes);
    // Bytes before the data are the old ones but for the entry's offset and length.
    const std::string now = read(folder_file);
    for (std::size_t i = 0; i < before.size() && i < now.size(); ++i) {
        const std::size_t fields = 64 + 32 * changed + 16;
        if (i >= fields && i < fields + 8) continue;
        const std::size_t data_start = 64 + 32 * members.size();
        if (i < data_start) require(before[i] == now[i]);
    }
    return 0;
}
