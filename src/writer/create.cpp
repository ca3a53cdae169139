/*
 * Plans a new folder file from a list of sources and writes nothing itself. plan_create checks the
 * count first, then names and lengths, gathering notices as it goes, and lays out pieces only when
 * no check has refused the plan. Names, inputs and directory entries run in parallel, so index i
 * means the same source throughout. Offsets are a running sum that starts right after the
 * directory; directory_bytes and plan_create each compute it, and the two must agree.
 */
#include "writer/create.hpp"

#include <map>

#include "folder/folder.hpp"
#include "folder/names.hpp"
#include "survey/lookup.hpp"
#include "text/cp437.hpp"
#include "wording/wording.hpp"
#include "writer/extent.hpp"

namespace writer {
namespace {

struct Named {
    std::string name;  // code page 437, as stored
    bool ok;
};

// A refused name still gives an element, marked not ok, so that the vector built from these keeps
// the same indexes as the inputs.
Named member_name(const Input& input, const CreateOptions& options, std::vector<Notice>& notices)
{
    auto name = source_member_name(input, options, notices);
    return name ? Named{std::move(*name), true} : Named{{}, false};
}

// Names that extraction writes as one file somewhere (equal but for case
// on DOS and Windows, or but for trailing dots on Windows) cannot both be.
void refuse_same_names(std::span<const Input> inputs, const std::vector<Named>& names, std::vector<Notice>& notices)
{
    std::map<std::string, std::size_t> first;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Refused names all hold the empty string and would otherwise be reported as the same as
        // one another.
        if (!names[i].ok) continue;
        // emplace leaves an existing key alone, so a third source of one name is reported against
        // the first, not the second.
        const auto [at, fresh] = first.emplace(survey::member_key(names[i].name), i);
        if (!fresh) {
            notices.push_back({Notice::Level::error, inputs[i].path,
                               "the same name as " + inputs[at->second].path +
                                   std::string(one_file_because(names[at->second].name, names[i].name))});
        }
    }
}

// Narrows the count to 16 bits and the offsets and lengths to 32 without a check, so plan_create
// calls it only after its own checks have passed.
std::string directory_bytes(const std::vector<Named>& names, std::span<const Input> inputs, std::int64_t data_start)
{
    const auto append = [](std::string& to, std::span<const std::byte> bytes) {
        to.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    std::string bytes;
    append(bytes, folder::encode_header(static_cast<std::int16_t>(names.size())));
    std::int64_t offset = data_start;
    for (std::size_t i = 0; i < names.size(); ++i) {
        append(bytes, folder::encode_entry(names[i].name, static_cast<std::int32_t>(offset),
                                           static_cast<std::int32_t>(inputs[i].length)));
        // With data_start 100 and lengths 10, 0 and 5 the offsets are 100, 110 and 110: an empty
        // member shares the offset of the next one.
        offset += inputs[i].length;
    }
    return bytes;
}

}  // namespace

std::optional<std::string> source_member_name(const Input& input, const CreateOptions& options, std::vector<Notice>& notices)
{
    const StoredName stored = stored_name(input.path, options.raw_names);
    if (!stored.name) {
        notices.push_back({Notice::Level::error, input.path, "its name has a character that code page 437 lacks"});
        return std::nullopt;
    }
    if (stored.as_bytes) notices.push_back(taken_as_bytes(input.path));
    return checked_member_name(*stored.name, input.path, options.upper_case, notices);
}

std::optional<std::string> checked_member_name(std::string stored, const std::string& subject, bool upper_case,
                                               std::vector<Notice>& notices)
{
    const auto error = [&](std::string text) -> std::optional<std::string> {
        notices.push_back({Notice::Level::error, subject, std::move(text)});
        return std::nullopt;
    };
    // Upper-casing comes first so that the checks below see the name exactly as it will be stored.
    if (upper_case) stored = folder::ascii_upper_case(stored);
    if (stored.size() > folder::entry::name.size) {
        return error("its name is " + std::to_string(stored.size()) + " bytes long in code page 437: a member's name holds at most 12");
    }
    // A name every platform's kelpo writes under that very name, so that
    // extracting gives back the source's name.
    for (const auto platform : {folder::Platform::posix, folder::Platform::windows}) {
        const auto file = folder::file_name(stored, platform);
        if (file.refused) return error(wording::kelpo_would_refuse(*file.refused));
        if (file.name != stored) return error(wording::kelpo_would_rename(file.name));
    }
    if (!folder::is_8_3(stored)) {
        // This is a warning and not a refusal: the name is still returned.
        notices.push_back({Notice::Level::warning, subject,
                           "the name is not in 8.3 form (at most 8 characters, a dot and at most 3 more), which DOS cannot open"});
    }
    return stored;
}

std::optional<Notice> count_refusal(std::size_t sources)
{
    if (static_cast<std::int64_t>(sources) <= folder::max_members) return std::nullopt;
    return Notice{Notice::Level::error, {},
                  std::to_string(sources) + " FILEs given: a folder file holds at most " + std::to_string(folder::max_members) +
                      " members (its count is a signed 16-bit number)"};
}

Plan plan_create(std::span<const Input> inputs, const CreateOptions& options)
{
    Plan plan;
    if (auto refused = count_refusal(inputs.size())) {
        plan.notices.push_back(std::move(*refused));
        return plan;
    }
    std::vector<Named> names;
    for (const Input& input : inputs) names.push_back(member_name(input, options, plan.notices));
    refuse_same_names(inputs, names, plan.notices);

    const std::int64_t data_start = static_cast<std::int64_t>(folder::header_size + folder::entry_size * inputs.size());
    std::int64_t end = data_start;
    // Once one source has failed, the running end tells nothing useful about those after it. They
    // are then checked for their length alone, so one overflow is not repeated for each later
    // source.
    bool offsets_fit = true;
    for (const Input& input : inputs) {
        if (auto why = length_refusal(input.length)) {
            plan.notices.push_back({Notice::Level::error, input.path, std::move(*why)});
            offsets_fit = false;
        } else if (offsets_fit && end + input.length > data_end_limit) {
            plan.notices.push_back({Notice::Level::error, input.path,
                                    "its data would end at offset " + std::to_string(end + input.length - 1) +
                                        ": no member byte can lie past offset " + std::to_string(folder::max_offset) +
                                        " (offsets are signed 32-bit numbers)"});
            offsets_fit = false;
        }
        end += input.length;
    }
    if (plan.refused()) return plan;

    // The directory fills the bytes before the first member, so its piece is data_start long.
    plan.pieces.push_back({Piece::Source::bytes, data_start, directory_bytes(names, inputs, data_start)});
    std::int64_t offset = data_start;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // An empty source needs no piece, yet it keeps its entry and its place in the plan.
        if (inputs[i].length > 0) plan.pieces.push_back({Piece::Source::input, inputs[i].length, {}, i});
        plan.placed.push_back({i, static_cast<std::int32_t>(i + 1), names[i].name, offset, inputs[i].length});
        offset += inputs[i].length;
    }
    return plan;
}

}  // namespace writer
