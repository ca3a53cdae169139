#include "vff/inspect.hpp"

#include <nlohmann/json.hpp>

#include "vff/in_order.hpp"

#include "text/cp437.hpp"

namespace vff {
namespace {

nlohmann::json problem_json(const survey::Problem& problem)
{
    return {{"severity", survey::severity_name(problem.severity)}, {"kind", problem.kind}, {"text", problem.text}};
}

std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Names that are not UTF-8 (a folder file's own name can be any bytes) are
// written with U+FFFD in their place rather than refused.
std::string dumped(const nlohmann::json& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

namespace {

// The member read for its digests, and so that a read that fails is found;
// `read` is FolderFile::read_member or read_member_alone, `advance` is told
// of each block.
template <class Read>
Inspected read_and_digest(const Options& options, const survey::Member& member, Read read,
                          const std::function<void(std::int64_t)>& advance)
{
    Inspected result{&member, {}, member.problems};
    if (!member.in_range) return result;
    std::vector<Digest> digests;
    for (const Algorithm algorithm : options.digests) digests.emplace_back(algorithm);
    try {
        // Zeros past the end cannot fail to read: only a digest needs them.
        read(member, [&](std::span<const std::byte> bytes) {
            for (Digest& digest : digests) digest.add(bytes);
            advance(static_cast<std::int64_t>(bytes.size()));
        }, !digests.empty());
        for (std::size_t i = 0; i < digests.size(); ++i) result.digests[options.digests[i]] = digests[i].finish();
    } catch (const fileio::Error& error) {
        result.problems.push_back({survey::Severity::error, "read_failed", failed_stage(error.step) + ": " + error.what()});
    }
    return result;
}

}  // namespace

void inspect(Context& context, FolderFile& folder, const std::vector<const survey::Member*>& members, bool read_data,
             const std::function<void(const Inspected&)>& take)
{
    if (!read_data) {
        for (const survey::Member* member : members) take({member, {}, member->problems});
        return;
    }
    std::int64_t total = 0;
    for (const survey::Member* member : members) {
        if (member->in_range) total += survey::data_length(member->entry);
    }
    Messages& messages = context.messages;
    messages.start_progress(total, static_cast<std::int64_t>(members.size()));
    const unsigned jobs = context.options.jobs;
    const auto on_this_thread = [&](std::int64_t bytes) { messages.advance_progress(bytes, 0); };
    const auto on_a_worker = [](std::int64_t) {};
    InOrder<Inspected> in_order(jobs, [&](Inspected inspected) {
        const survey::Member& member = *inspected.member;
        const bool worked_apart = goes_to_a_worker(member, jobs) && member.in_range;
        messages.advance_progress(worked_apart ? survey::data_length(member.entry) : 0, 1);
        take(inspected);
    });
    for (const survey::Member* member : members) {
        if (!goes_to_a_worker(*member, jobs)) {
            in_order.add([&, member] {
                return read_and_digest(context.options, *member, [&](auto&&... a) { folder.read_member(a...); }, on_this_thread);
            }, false);
            continue;
        }
        in_order.add([&, member] {
            return read_and_digest(context.options, *member, [&](auto&&... a) { folder.read_member_alone(a...); }, on_a_worker);
        }, true);
    }
    in_order.finish();
    messages.end_progress();
}

FolderJson::FolderJson(Context& context, const FolderFile& folder) : context_(context)
{
    const survey::Survey& survey = folder.survey();
    nlohmann::json object = {{"name", folder.path()}, {"length", survey.length}};
    object["count"] = survey.is_folder ? nlohmann::json(survey.count) : nlohmann::json(nullptr);
    object["members"] = nlohmann::json::array();
    object["problems"] = nlohmann::json::array();
    for (const survey::Problem& problem : survey.problems) object["problems"].push_back(problem_json(problem));
    // The object without its members, cut where they go: the key cannot
    // stand inside a string, whose quotes are escaped.
    const std::string whole = dumped(object);
    const std::string members = "\"members\":[";
    const std::size_t cut = whole.find(members) + members.size();
    write_text(context_, std::string_view(whole).substr(0, cut));
    tail_ = whole.substr(cut);
}

void FolderJson::add(const Inspected& inspected)
{
    const folder::Entry& entry = inspected.member->entry;
    nlohmann::json member{{"number", entry.number},
                          {"name", text::from_cp437(entry.name)},
                          {"raw_name", hex(entry.name)},
                          {"offset", entry.data_offset},
                          {"length", entry.data_length},
                          {"past_end", inspected.member->past_end}};
    member["digests"] = nlohmann::json::object();
    for (const auto& [algorithm, digest] : inspected.digests) member["digests"][algorithm_name(algorithm)] = digest;
    member["problems"] = nlohmann::json::array();
    for (const survey::Problem& problem : inspected.problems) member["problems"].push_back(problem_json(problem));
    if (!first_) write_text(context_, ",");
    write_text(context_, dumped(member));
    first_ = false;
}

void FolderJson::finish()
{
    write_line(context_, tail_);
}

}  // namespace vff
