/*
 * Measures what a set of members would produce beyond the folder file's own bytes, and words a
 * message for each limit passed. output_of adds up the bytes present in the file for each member,
 * then takes away the bytes that those ranges cover at least once; what remains is shared data.
 * limits_passed takes that result and the file's length.
 */
#include "survey/output_limits.hpp"

#include <algorithm>

namespace survey {
namespace {

// Half-open: `end` is one past the last byte.
struct Extent {
    std::int64_t start;
    std::int64_t end;
};

// The bytes that at least one of the extents covers.
std::int64_t covered(std::vector<Extent> extents)
{
    // Sorted by start, the extents need one pass: [0, 10) and [5, 15) add 10 and then 5, so 20
    // bytes produced cover 15 and 5 are shared.
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.start < b.start; });
    std::int64_t total = 0;
    std::int64_t reach = 0;  // where the covered bytes seen so far end
    for (const Extent& extent : extents) {
        const std::int64_t from = std::max(extent.start, reach);
        if (extent.end > from) total += extent.end - from;
        reach = std::max(reach, extent.end);
    }
    return total;
}

}  // namespace

Output output_of(const std::vector<const Member*>& members)
{
    Output output;
    std::vector<Extent> inside;
    inside.reserve(members.size());
    std::int64_t produced = 0;
    for (const Member* member : members) {
        if (!member->in_range) continue;  // never read
        const std::int64_t present = data_length(member->entry) - member->past_end;
        output.zeros += member->past_end;
        // Empty members and those wholly past the end add no extent.
        if (present <= 0) continue;
        produced += present;
        inside.push_back({member->entry.data_offset, member->entry.data_offset + present});
    }
    output.shared = produced - covered(std::move(inside));
    return output;
}

std::vector<std::string> limits_passed(const Output& output, std::int64_t length, std::string_view doing)
{
    std::vector<std::string> passed;
    if (output.shared > length)
        passed.push_back("its members share data: " + counted(output.shared, "byte") + " would be " +
                         std::string(doing) + " more than once, more than the folder file's own " +
                         counted(length, "byte"));
    if (output.zeros > zeros_limit)
        passed.push_back("its members run past the end of the file: " + counted(output.zeros, "byte") +
                         " of zeros would be " + std::string(doing) + ", more than " +
                         counted(zeros_limit, "byte"));
    return passed;
}

}  // namespace survey
