#include "vff/inspect.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <iterator>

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

// A JSON number, as nlohmann-json writes an integer.
void append_json_number(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

// A JSON string as dumped() writes it: printable ASCII that needs no escape
// as it is, anything else through nlohmann-json, whose escapes and
// replacement of bytes that are not UTF-8 are the ones every listing uses.
void append_json_string(std::string& out, std::string_view text)
{
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (!plain) {
        out += dumped(nlohmann::json(std::string(text)));
        return;
    }
    out += '"';
    out += text;
    out += '"';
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
    Inspected result{&member, {}, member.problems.list()};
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
        for (const survey::Member* member : members) take({member, {}, member->problems.list()});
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
    // Written straight out, keys in the order nlohmann-json's objects keep
    // (by name) and strings escaped as it escapes them: a value per member
    // would cost more than the rest of the listing.
    const folder::Entry& entry = inspected.member->entry;
    std::string& out = member_;
    out.clear();
    if (!first_) out += ',';
    out += "{\"digests\":{";
    // The algorithms' order is their names' order.
    bool first_digest = true;
    for (const auto& [algorithm, digest] : inspected.digests) {
        if (!first_digest) out += ',';
        append_json_string(out, algorithm_name(algorithm));
        out += ':';
        append_json_string(out, digest);
        first_digest = false;
    }
    out += "},\"length\":";
    append_json_number(out, entry.data_length);
    out += ",\"name\":";
    append_json_string(out, text::from_cp437(entry.name()));
    out += ",\"number\":";
    append_json_number(out, entry.number);
    out += ",\"offset\":";
    append_json_number(out, entry.data_offset);
    out += ",\"past_end\":";
    append_json_number(out, inspected.member->past_end);
    out += ",\"problems\":[";
    for (std::size_t i = 0; i < inspected.problems.size(); ++i) {
        if (i > 0) out += ',';
        const survey::Problem& problem = inspected.problems[i];
        out += "{\"kind\":";
        append_json_string(out, problem.kind);
        out += ",\"severity\":";
        append_json_string(out, severity_name(problem.severity));
        out += ",\"text\":";
        append_json_string(out, problem.text);
        out += '}';
    }
    out += "],\"raw_name\":";
    append_json_string(out, hex(entry.name()));
    out += '}';
    write_text(context_, out);
    first_ = false;
}

void FolderJson::finish()
{
    write_line(context_, tail_);
}

}  // namespace vff
