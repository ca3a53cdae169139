// --compare: what changed from one folder file to another, member by member,
// as extraction gives the members (zeros past the end), never the bytes no
// member reads; with --bytes, the files byte for byte as well.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "text/cp437.hpp"
#include "vff/digest.hpp"
#include "vff/modes.hpp"
#include "survey/lookup.hpp"

namespace vff {
namespace {

// A member as the comparison sees it: what extraction gives of it, told by a
// digest, or nothing where extraction leaves it out (its data lies outside
// the offsets a member byte can have): such a member is what its entry says.
struct Side {
    const survey::Member* member;
    std::string key;  // which member a name means; a refused name is its number
    std::optional<std::string> digest;
};

bool same_bytes(const Side& a, const Side& b)
{
    if (!a.member->in_range || !b.member->in_range) {
        return !a.member->in_range && !b.member->in_range && a.member->entry.data_offset == b.member->entry.data_offset &&
               a.member->entry.data_length == b.member->entry.data_length;
    }
    return a.digest && b.digest && *a.digest == *b.digest &&
           survey::data_length(a.member->entry) == survey::data_length(b.member->entry);
}

std::string digest_of(FolderFile& folder, const survey::Member& member)
{
    Digest digest(Algorithm::sha256);
    folder.read_member(member, [&](std::span<const std::byte> bytes) { digest.add(bytes); });
    return digest.finish();
}

// Each member that a name means (the last of several names that extraction
// writes as one file somewhere, as extraction leaves it), and each whose name
// kelpo refuses, by its number; in directory order.
std::vector<Side> sides_of(Context& context, FolderFile& folder)
{
    const std::vector<survey::Member>& members = folder.survey().members;
    std::vector<std::optional<std::string>> keys(members.size());
    std::unordered_map<std::string, std::size_t> last_with_key;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].refused) {
            keys[i] = "#" + std::to_string(members[i].entry.number);
        } else {
            keys[i] = survey::member_key(members[i].entry.name());
            last_with_key[*keys[i]] = i;
        }
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].refused) continue;
        const std::size_t last = last_with_key.at(*keys[i]);
        if (last == i) continue;
        keys[i].reset();
        context.messages.warning(folder.place(members[i]), "not compared: member " +
                                                               std::to_string(members[last].entry.number) +
                                                               " has its name, and extraction leaves that one");
    }
    std::vector<Side> sides;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!keys[i]) continue;
        const survey::Member& member = members[i];
        Side side{&member, std::move(*keys[i]), std::nullopt};
        if (member.in_range) {
            try {
                side.digest = digest_of(folder, member);
            } catch (const fileio::Error& error) {
                context.messages.error(folder.place(member), failed_stage(error.step) + ": " + error.what());
            }
        } else {
            context.messages.warning(folder.place(member), "not extracted: its data lies outside the offsets a member "
                                                           "byte can have, so it is compared by its entry's offset and length");
        }
        sides.push_back(std::move(side));
    }
    return sides;
}

// The members of both, as A's index and B's, in A's order.
using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// Which of the pairs moved: those outside a longest run that keeps its order
// in both, found in n log n (patience sorting).
std::vector<bool> moved_pairs(const Pairs& pairs)
{
    std::vector<std::size_t> tails;  // the pair ending the best run of each length
    std::vector<std::optional<std::size_t>> before(pairs.size());
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const auto at = std::ranges::lower_bound(tails, pairs[p].second, {}, [&](std::size_t t) { return pairs[t].second; });
        if (at != tails.begin()) before[p] = *(at - 1);
        if (at == tails.end()) {
            tails.push_back(p);
        } else {
            *at = p;
        }
    }
    std::vector<bool> moved(pairs.size(), true);
    for (std::optional<std::size_t> p = tails.empty() ? std::nullopt : std::optional(tails.back()); p; p = before[*p]) {
        moved[*p] = false;
    }
    return moved;
}

enum class State { only_in_a, only_in_b, changed, renamed, moved, equal };

constexpr std::string_view state_name(State state)
{
    switch (state) {
    case State::only_in_a: return "only_in_a";
    case State::only_in_b: return "only_in_b";
    case State::changed: return "changed";
    case State::renamed: return "renamed";
    case State::moved: return "moved";
    case State::equal: return "equal";
    }
    return {};
}

struct Change {
    State state;
    const survey::Member* a;
    const survey::Member* b;
    const survey::Member* after = nullptr;  // moved: the member of both it now follows in B, if any
};

// Every change, in A's directory order, then what only B has in its own.
std::vector<Change> changes_between(const std::vector<Side>& a, const std::vector<Side>& b)
{
    std::map<std::string_view, std::size_t> b_by_key;
    for (std::size_t j = 0; j < b.size(); ++j) b_by_key[b[j].key] = j;
    std::vector<std::optional<std::size_t>> partner(a.size());
    std::vector<bool> b_taken(b.size(), false);
    std::vector<bool> renamed(a.size(), false);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto found = b_by_key.find(a[i].key);
        if (found == b_by_key.end()) continue;
        partner[i] = found->second;
        b_taken[found->second] = true;
    }
    // Same bytes under another name: the first member of B with them that
    // no name of A means.
    std::multimap<std::string_view, std::size_t> b_left_by_digest;
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (!b_taken[j] && b[j].digest) b_left_by_digest.emplace(*b[j].digest, j);
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (partner[i] || !a[i].digest) continue;
        for (auto [it, end] = b_left_by_digest.equal_range(*a[i].digest); it != end; ++it) {
            if (b_taken[it->second] || !same_bytes(a[i], b[it->second])) continue;
            partner[i] = it->second;
            b_taken[it->second] = true;
            renamed[i] = true;
            break;
        }
    }
    Pairs pairs;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (partner[i]) pairs.emplace_back(i, *partner[i]);
    }
    const std::vector<bool> moved = moved_pairs(pairs);
    // For each member of B that A has too, the one of those before it.
    std::vector<const survey::Member*> b_after(b.size(), nullptr);
    const survey::Member* previous = nullptr;
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (!b_taken[j]) continue;
        b_after[j] = previous;
        previous = b[j].member;
    }
    std::vector<Change> changes;
    std::size_t p = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!partner[i]) {
            changes.push_back({State::only_in_a, a[i].member, nullptr});
            continue;
        }
        const survey::Member* other = b[*partner[i]].member;
        const bool same = same_bytes(a[i], b[*partner[i]]);
        // A name that means the same member, stored otherwise (in another
        // case, with blanks after it), is a rename too.
        const bool new_name = renamed[i] || a[i].member->entry.name() != other->entry.name();
        if (new_name) changes.push_back({State::renamed, a[i].member, other});
        if (!renamed[i] && !same) changes.push_back({State::changed, a[i].member, other});
        if (moved[p]) changes.push_back({State::moved, a[i].member, other, b_after[*partner[i]]});
        if (!new_name && !moved[p] && same) changes.push_back({State::equal, a[i].member, other});
        ++p;
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (!b_taken[j]) changes.push_back({State::only_in_b, nullptr, b[j].member});
    }
    return changes;
}

std::string shown(const survey::Member& member)
{
    return survey::shown_member(member.entry.name(), member.entry.number);
}

std::string change_line(const Change& change, const std::string& a_name, const std::string& b_name)
{
    const auto length = [](const survey::Member* member) { return survey::counted(survey::data_length(member->entry), "byte"); };
    switch (change.state) {
    case State::only_in_a: return "only in " + a_name + ": " + shown(*change.a);
    case State::only_in_b: return "only in " + b_name + ": " + shown(*change.b);
    case State::changed: return "changed: " + shown(*change.a) + " (" + length(change.a) + ", now " + length(change.b) + ")";
    case State::renamed: return "renamed: " + shown(*change.a) + " to " + shown(*change.b);
    case State::moved:
        return "moved: " + shown(*change.b) + (change.after ? " (now after " + shown(*change.after) + ")" : " (now first)");
    case State::equal: return "equal: " + shown(*change.a);
    }
    return {};
}

nlohmann::json member_json(const survey::Member* member)
{
    if (member == nullptr) return nullptr;
    return {{"number", member->entry.number},
            {"name", text::from_cp437(member->entry.name())},
            {"length", member->entry.data_length},
            {"past_end", member->past_end}};
}

std::string dumped(const nlohmann::json& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Where two files first differ, 0-based; nullopt where they are the same.
// The shorter one, where it is the start of the other, differs at its end.
std::optional<std::int64_t> first_difference(FolderFile& a, FolderFile& b)
{
    const std::int64_t a_length = a.survey().length, b_length = b.survey().length;
    const std::int64_t common = std::min(a_length, b_length);
    std::vector<std::byte> a_block(read_block), b_block(read_block);
    for (std::int64_t at = 0; at < common;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(common - at, read_block));
        a.file().read(std::span(a_block.data(), n), at, INT64_MAX, steps::tag(Stage::read_bytes));
        b.file().read(std::span(b_block.data(), n), at, INT64_MAX, steps::tag(Stage::read_bytes));
        const auto [mismatch, _] = std::mismatch(a_block.begin(), a_block.begin() + static_cast<std::ptrdiff_t>(n), b_block.begin());
        if (mismatch != a_block.begin() + static_cast<std::ptrdiff_t>(n)) return at + (mismatch - a_block.begin());
        at += static_cast<std::int64_t>(n);
    }
    if (a_length != b_length) return common;
    return std::nullopt;
}

std::string bytes_line(const std::string& a_name, const std::string& b_name, std::int64_t a_length, std::int64_t b_length,
                       std::optional<std::int64_t> difference)
{
    const std::string both = a_name + ", " + b_name + ": ";
    if (!difference) return both + "the same " + survey::counted(a_length, "byte") + ", byte for byte";
    if (*difference == std::min(a_length, b_length)) {
        const std::string& shorter = a_length < b_length ? a_name : b_name;
        return both + "the same bytes up to the end of " + shorter + ", at offset " + std::to_string(*difference);
    }
    return both + "the files differ from offset " + std::to_string(*difference) + " on";
}

std::string summary_line(const std::string& a_name, const std::string& b_name, const std::map<State, std::int64_t>& counts)
{
    const auto count = [&](State state) {
        const auto found = counts.find(state);
        return found == counts.end() ? std::int64_t{0} : found->second;
    };
    std::string line = a_name + ", " + b_name + ": ";
    std::vector<std::string> parts;
    const std::pair<State, std::string> words[] = {
        {State::only_in_a, " only in " + a_name}, {State::only_in_b, " only in " + b_name},
        {State::changed, " changed"},              {State::renamed, " renamed"},
        {State::moved, " moved"},
    };
    for (const auto& [state, word] : words) {
        if (count(state) > 0) parts.push_back(std::to_string(count(state)) + word);
    }
    if (parts.empty()) return line + "the same " + survey::counted(count(State::equal), "member");
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i > 0 ? ", " : "") + parts[i];
    return line + "; " + std::to_string(count(State::equal)) + " equal";
}

}  // namespace

bool compare_folders(Context& context)
{
    const Options& options = context.options;
    std::optional<FolderFile> opened[2];
    for (std::size_t i = 0; i < 2; ++i) {
        try {
            opened[i].emplace(options.names[i]);
        } catch (const fileio::Error& error) {
            context.messages.error({shown_argument(options.names[i]), {}}, failed_stage(error.step) + ": " + error.what());
        }
    }
    if (!opened[0] || !opened[1]) return false;
    FolderFile& a = *opened[0];
    FolderFile& b = *opened[1];
    bool unusable = false;
    for (FolderFile* folder : {&a, &b}) {
        // What is wrong with a folder file is no failure to compare what
        // extraction gives of it: a warning, unless it is none.
        const bool is_folder = folder->survey().is_folder;
        for (const survey::Problem& problem : folder->survey().problems) {
            if (problem.severity == survey::Severity::note) continue;
            context.messages.say(is_folder ? survey::Severity::warning : problem.severity, folder->place(), problem.text);
        }
        unusable = unusable || !is_folder;
    }
    if (unusable) return false;
    const std::vector<Side> a_sides = sides_of(context, a);
    const std::vector<Side> b_sides = sides_of(context, b);
    const std::vector<Change> changes = changes_between(a_sides, b_sides);
    const std::string a_name = shown_argument(a.path()), b_name = shown_argument(b.path());
    const bool verbose = options.verbosity == Verbosity::verbose, quiet = options.verbosity == Verbosity::quiet;
    std::map<State, std::int64_t> counts;
    for (const Change& change : changes) {
        ++counts[change.state];
        if (quiet || (change.state == State::equal && !verbose)) continue;
        if (options.json) {
            nlohmann::json line = {{"state", state_name(change.state)}, {"a", member_json(change.a)}, {"b", member_json(change.b)}};
            if (change.state == State::moved) line["after"] = member_json(change.after);
            write_line(context, dumped(line));
        } else {
            write_line(context, change_line(change, a_name, b_name));
        }
    }
    bool differ = counts.size() > counts.count(State::equal);
    std::optional<std::int64_t> difference;
    if (options.compare_bytes) {
        try {
            difference = first_difference(a, b);
        } catch (const fileio::Error& error) {
            context.messages.error(a.place(), failed_stage(error.step) + ": " + error.what());
            return true;
        }
        differ = differ || difference.has_value();
    }
    if (quiet) return differ;
    if (options.json) {
        nlohmann::json summary = {{"a", a.path()}, {"b", b.path()}, {"same", !differ}};
        for (const State state : {State::only_in_a, State::only_in_b, State::changed, State::renamed, State::moved, State::equal}) {
            summary[std::string(state_name(state))] = counts[state];
        }
        if (options.compare_bytes) {
            summary["first_difference"] = difference ? nlohmann::json(*difference) : nlohmann::json(nullptr);
        }
        write_line(context, dumped(summary));
        return differ;
    }
    write_line(context, summary_line(a_name, b_name, counts));
    if (options.compare_bytes) {
        write_line(context, bytes_line(a_name, b_name, a.survey().length, b.survey().length, difference));
    }
    return differ;
}

}  // namespace vff
