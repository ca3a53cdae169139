// Random sequences of libvff's writer calls through its C interface: new
// folder files and changes to them (puts from bytes and from callbacks,
// removals, renamings, compactions), committed or aborted. Each commit is
// read back through libvff: a refused one left the file byte for byte, one
// written holds what the changes, made one after another on a list of
// members, leave.

#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "vff.h"

namespace {

namespace fs = std::filesystem;

using fuzz::require;

// Names that clash but for case, that are refused, and that are fine.
const char* const names[] = {"A", "a", "B.DAT", "b.dat", "LONG.NAME.TXT", "\xc3\x89T\xc3\xa9", "A*", "D/E", "", "Z"};

int memory_size(void* context, std::uint64_t* size)
{
    *size = static_cast<const std::string*>(context)->size();
    return 0;
}

// Reading at or past the end succeeds with 0 bytes found, and a read across it is cut short: 100
// bytes asked at 256 of 300 give 44. Testing the offset first keeps the subtraction from wrapping.
int memory_read(void* context, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* found)
{
    const auto& bytes = *static_cast<const std::string*>(context);
    *found = static_cast<std::uint32_t>(offset < bytes.size() ? std::min<std::uint64_t>(size, bytes.size() - offset) : 0);
    if (*found > 0) std::memcpy(buffer, bytes.data() + offset, *found);
    return 0;
}

// The members as libvff reads them: UTF-8 names and bytes, in order.
using Members = std::vector<std::pair<std::string, std::string>>;

// Empty when the folder cannot be opened, as before the first commit, when there is no file yet.
// Once it is open, a member that fails to read stops the run. A negative length counts as no
// bytes.
std::optional<Members> read_back(const std::string& path)
{
    vff_folder* folder = nullptr;
    if (vff_open_path(path.c_str(), &folder, nullptr) != VFF_OK) return std::nullopt;
    Members members;
    for (std::uint32_t i = 0; i < vff_count(folder); ++i) {
        vff_entry entry;
        require(vff_entry_at(folder, i, &entry) == VFF_OK);
        std::string bytes(static_cast<std::size_t>(std::max(entry.data_length, 0)), '\0');
        require(vff_read(folder, i, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr) == VFF_OK);
        members.emplace_back(entry.name_utf8, bytes);
    }
    vff_close(folder);
    return members;
}

// Compares byte by byte, as unsigned char because toupper is undefined for negative values. In the
// C locale only ASCII letters fold, so the two bytes of an accented capital stay different from
// those of its small letter.
bool same_ignoring_ascii_case(const std::string& a, const std::string& b)
{
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::toupper(x) == std::toupper(y); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const fs::path dir = fuzz::fresh_run_directory("libvff-write-fuzz");
    const std::string folder = (dir / "F.TV1").string();

    // The rounds share one folder file, so each starts from what the commits before it left.
    for (int round = input.ConsumeIntegralInRange(1, 4); round > 0; --round) {
        const std::optional<Members> before = read_back(folder);
        const std::string before_bytes = fs::exists(folder) ? fuzz::read_all(folder) : std::string();
        // With no readable folder a new one is the only choice. Otherwise the input may still ask
        // for a new one over the existing file, and then none of the old members are expected to
        // remain.
        const bool creating = !before || input.ConsumeBool();
        vff_writer* writer = nullptr;
        require((creating ? vff_writer_new : vff_writer_open)(folder.c_str(), &writer) == VFF_OK);
        // The members as the changes leave them, made one after another.
        Members expected = creating ? Members{} : *before;
        // Searches from the back, so the last of several matches is the one changed: the list can
        // hold two, for instance after Z is renamed to "a" beside an "A".
        const auto named = [&](const std::string& name) {
            return std::find_if(expected.rbegin(), expected.rend(),
                                [&](const auto& m) { return same_ignoring_ascii_case(m.first, name); });
        };
        std::vector<std::string> held;  // the callbacks' bytes, alive until the commit
        // At most six changes are made in a round, so the vector never grows past this and never
        // moves its strings. The callbacks hold pointers to them, which a reallocation would leave
        // dangling.
        held.reserve(8);
        for (int n = input.ConsumeIntegralInRange(0, 6); n > 0; --n) {
            const std::string name = names[input.ConsumeIntegralInRange<std::size_t>(0, std::size(names) - 1)];
            switch (input.ConsumeIntegralInRange(0, 4)) {
            case 0:
            case 1: {
                std::string bytes = input.ConsumeRandomLengthString(300);
                if (input.ConsumeBool()) {
                    require(vff_writer_put_bytes(writer, name.c_str(), bytes.data(), bytes.size()) == VFF_OK);
                } else {
                    // A copy of its own, because `bytes` is moved into the expected members below
                    // while the writer may still read this one.
                    const std::string& kept = held.emplace_back(bytes);
                    const vff_input callbacks{const_cast<std::string*>(&kept), memory_size, memory_read};
                    require(vff_writer_put_input(writer, name.c_str(), &callbacks) == VFF_OK);
                }
                // Putting over a member replaces its bytes but keeps its place and its spelling:
                // "a" put over "A" leaves "A". A new name goes to the end.
                if (const auto member = named(name); member != expected.rend()) {
                    member->second = std::move(bytes);
                } else {
                    expected.emplace_back(name, std::move(bytes));
                }
                break;
            }
            case 2:
                // Every change must return VFF_OK, even for a name that no member has or that is
                // not acceptable; a refusal is looked for only at the commit.
                require(vff_writer_remove(writer, name.c_str()) == VFF_OK);
                // The base of a reverse iterator is the element after the one it refers to, so it
                // is stepped once first. For a match on the last member, `member.base()` would be
                // the end, which cannot be erased.
                if (const auto member = named(name); member != expected.rend()) expected.erase(std::next(member).base());
                break;
            case 3: {
                const std::string to = names[input.ConsumeIntegralInRange<std::size_t>(0, std::size(names) - 1)];
                require(vff_writer_rename(writer, name.c_str(), to.c_str()) == VFF_OK);
                if (const auto member = named(name); member != expected.rend()) member->first = to;
                break;
            }
            default:
                // Compaction leaves `expected` alone: names, bytes and order must come through it
                // unchanged.
                require(vff_writer_compact(writer) == VFF_OK);
            }
        }
        if (input.ConsumeBool()) {
            vff_writer_abort(writer);
            require(!fs::exists(folder) || fuzz::read_all(folder) == before_bytes);
            continue;
        }
        const vff_error committed = vff_writer_commit(writer, nullptr);
        const std::optional<Members> after = read_back(folder);
        // Counts whatever is in the run's directory, so a working file left behind by the commit
        // shows up too.
        const auto files = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
        if (committed != VFF_OK) {
            // The refusal's text is read from the writer, so this comes before the abort. A writer
            // whose commit succeeded is not aborted.
            require(committed == VFF_ERROR_REFUSED && std::strlen(vff_writer_refusal(writer)) > 0);
            vff_writer_abort(writer);
            require(!fs::exists(folder) || fuzz::read_all(folder) == before_bytes);
            // A refused first commit must leave no file at all, not even an empty one.
            require(files == (before ? 1 : 0));
            continue;
        }
        // Exact equality, unlike the search by name: the order, the case of each name and all
        // bytes must match.
        require(after.has_value() && files == 1 && *after == expected);
    }
    return 0;
}
