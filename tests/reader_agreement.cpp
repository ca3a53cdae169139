/*
 * Finds where the readers of one folder file differ, and says so in lines of words. disagreements
 * parses vff's listing, opens the same bytes through libvff, and sets both beside the accounts
 * that script_accounts made of the other readers' output. The listing is the measure for problems,
 * libvff for file names and bytes, and vff_find_output for which member an extracted file holds.
 * Members are matched by their place in the directory, so lists of unlike length are told of and
 * not compared member by member. Member bytes are held as hex text, so that all sides compare as
 * strings.
 */
#include "reader_agreement.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>

#include "libvff/memory_input.hpp"
#include "support.hpp"
#include "vff.h"

namespace test::agreement {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Two lower-case digits a byte: 0a for a newline. A script's bytes are compared with this text as
// they stand, so it must print the same form.
std::string hex(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        // The cast comes before the shift, since a negative char would index before the table.
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 15];
    }
    return text;
}

std::string kinds_of(const std::set<std::string>& kinds)
{
    std::string text = "{";
    for (const std::string& kind : kinds) text += (text.size() > 1 ? ", " : "") + kind;
    return text + "}";
}

std::set<std::string> kinds_of(const std::vector<Problem>& problems)
{
    std::set<std::string> kinds;
    for (const Problem& problem : problems) kinds.insert(problem.kind);
    return kinds;
}

std::vector<Problem> problems_of(const json& list)
{
    std::vector<Problem> problems;
    for (const json& p : list) problems.push_back({p.at("kind"), p.at("severity"), p.at("text")});
    return problems;
}

// Lines of words, each a disagreement, for one folder file.
class Disagreements {
public:
    explicit Disagreements(std::string folder) : folder_(std::move(folder)) {}
    void add(const std::string& what) { lines_.push_back(what); }
    const std::vector<std::string>& lines() const { return lines_; }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::vector<std::string> lines_;
};

// names and problems run in parallel: place i in both is the member at place i in the directory.
struct Listing {
    std::vector<std::string> names;  // as shown
    std::vector<std::vector<Problem>> problems;
    std::vector<Problem> whole;  // the folder file's own
};

Listing listing_of(const std::string& json_line)
{
    const json object = json::parse(json_line);
    Listing listing;
    if (object.contains("problems")) listing.whole = problems_of(object["problems"]);
    for (const json& member : object.at("members")) {
        listing.names.push_back(member.at("name"));
        listing.problems.push_back(problems_of(member.at("problems")));
    }
    return listing;
}

// The lines vff -t says the problems in, from the listing.
std::multiset<std::string> lines_told(const Listing& listing, const std::string& folder)
{
    // A multiset, since the order of the lines does not count but a line told twice must be
    // matched twice.
    std::multiset<std::string> lines;
    for (const Problem& p : listing.whole) lines.insert("vff: " + folder + ": " + p.severity + ": " + p.text);
    for (std::size_t i = 0; i < listing.names.size(); ++i) {
        // A member with an empty name goes by its number from one: place 2 is told as member 3.
        const std::string shown = listing.names[i].empty() ? "member " + std::to_string(i + 1) : listing.names[i];
        for (const Problem& p : listing.problems[i]) lines.insert("vff: " + folder + ": " + shown + ": " + p.severity + ": " + p.text);
    }
    return lines;
}

std::multiset<std::string> lines_of(const std::string& text)
{
    std::multiset<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

// The member a duplicate's text names ("the same name as member 3 (X.DAT)").
std::optional<std::size_t> other_of(const Problem& problem)
{
    std::smatch found;
    if (!std::regex_search(problem.text, found, std::regex("member ([0-9]+)"))) return std::nullopt;
    // The text counts from one and the directory places from zero, so member 3 gives 2.
    return std::stoul(found[1]) - 1;
}

bool is_duplicate(const Problem& problem)
{
    return problem.kind == "duplicate_name" || problem.kind == "duplicate_name_but_case";
}

// libvff's account, through 1.2's calls, over a directory cut short too:
// beside each member's view, its 1.1 problem bits, the folder file's own
// problems, and the member vff_find_output gives for each name.
struct LibvffAccount {
    Account account;
    std::vector<std::uint32_t> bits;
    std::vector<bool> extracted;                   // vff_is_extracted
    std::vector<std::vector<std::int32_t>> others;  // each problem's other entry
    std::vector<Problem> whole;
    // A name with no value was asked for and not found; a name not in the map was not asked for.
    std::map<std::string, std::optional<std::size_t>> found;  // by vff_find_output, for the names asked
};

Problem problem_at(const vff_folder* folder, std::uint32_t index, std::uint32_t i, std::int32_t& other)
{
    vff_problem problem;
    // A failed call becomes a problem of a kind of its own, so that it shows as a difference from
    // the listing.
    if (vff_problem_at(folder, index, i, &problem) != VFF_OK) return {"(vff_problem_at failed)", "error", ""};
    // Indexed by the severity number, so the order must follow it: 0 error, 1 warning, 2 note.
    static const char* const severities[] = {"error", "warning", "note"};
    other = problem.other;
    return {problem.kind, severities[problem.severity], problem.text};
}

LibvffAccount libvff_account(const std::string& bytes, const std::map<std::string, std::string>& tree)
{
    LibvffAccount ours{{"libvff", std::nullopt, false}, {}, {}, {}, {}, {}};
    Memory memory{bytes, 0};
    // input points to memory, so memory has to live until vff_close.
    const vff_input input{&memory, memory_size, memory_read};
    vff_folder* folder = nullptr;
    if (vff_open_input_with(&input, VFF_OPEN_CUT_DIRECTORY, &folder, nullptr) != VFF_OK) return ours;
    // Set only once the folder file is open: no value means refused, an empty list means opened
    // with no members.
    ours.account.members.emplace();
    std::int32_t other = 0;
    for (std::uint32_t i = 0; i < vff_problem_count(folder, VFF_WHOLE_FOLDER); ++i) {
        ours.whole.push_back(problem_at(folder, VFF_WHOLE_FOLDER, i, other));
    }
    for (std::uint32_t i = 0; i < vff_count(folder); ++i) {
        View view;
        view.problems.emplace();
        ours.others.emplace_back();
        for (std::uint32_t p = 0; p < vff_problem_count(folder, i); ++p) {
            view.problems->push_back(problem_at(folder, i, p, other));
            ours.others.back().push_back(other);
        }
        view.kinds = kinds_of(*view.problems);
        std::uint32_t bits = 0;
        vff_problems(folder, i, &bits);
        ours.bits.push_back(bits);
        ours.extracted.push_back(vff_is_extracted(folder, i) == 1);
        char name[VFF_NAME_UTF8_SIZE];
        if (vff_file_name(folder, i, name) == VFF_OK) view.file_name = name;
        vff_entry entry;
        vff_entry_at(folder, i, &entry);
        // A stored length can be negative, and turned into a size_t as it is it would ask for a
        // huge buffer.
        std::string data(static_cast<std::size_t>(std::max(entry.data_length, 0)), '\0');
        // Bytes are set only when the read succeeds: an empty member has the empty string, an
        // unreadable one no value.
        if (vff_read(folder, i, 0, data.data(), static_cast<std::uint32_t>(data.size()), nullptr) == VFF_OK) view.bytes = hex(data);
        ours.account.members->push_back(std::move(view));
    }
    // Each lookup walks the directory: of a large tree, every step-th name.
    const std::size_t step = std::max<std::size_t>(tree.size() / 256, 1);
    std::size_t n = 0;
    for (const auto& [name, bytes] : tree) {
        // A tree of 1,000 names has step 3, so the names at 0, 3, 6 and so on are asked for, 334
        // in all; up to 511 names the step is 1 and none is passed over.
        if (n++ % step != 0) continue;
        std::uint32_t index = 0;
        ours.found[name] = vff_find_output(folder, name.c_str(), &index) == VFF_OK ? std::optional<std::size_t>(index) : std::nullopt;
    }
    vff_close(folder);
    return ours;
}

// The 1.1 bits that the listing's problems give, with their 1.1 meanings:
// the duplicate bit on the member a later one's duplicate names, the
// past-end bit also on a member whose bytes kelpo refuses and whose stored
// data passes the end.
std::uint32_t bits_of(const Listing& listing, std::size_t i, const std::vector<bool>& named_by_later, const std::string& bytes)
{
    const std::set<std::string> kinds = kinds_of(listing.problems[i]);
    std::uint32_t bits = 0;
    if (kinds.contains("bad_record_number")) bits |= VFF_PROBLEM_OFFSET_BOUND;
    if (kinds.contains("data_past_end")) bits |= VFF_PROBLEM_PAST_END;
    if (kinds.contains("refused_name")) bits |= VFF_PROBLEM_REFUSED_NAME;
    if (kinds.contains("bad_record_number")) {
        // A cut entry's missing bytes read as zeros.
        std::string entry = bytes.substr(std::min(bytes.size(), 64 + 32 * i), 32);
        // An entry cut after 18 bytes keeps the first two bytes of its offset, and the rest of the
        // offset and the length become zeros.
        entry.resize(32, '\0');
        std::int32_t offset = 0, length = 0;
        std::memcpy(&offset, entry.data() + 16, 4);
        std::memcpy(&length, entry.data() + 20, 4);
        // Added in 64 bits, as 2,147,483,637 and 11 make 2,147,483,648, one more than a signed
        // 32-bit number holds. An offset of -1 with length 5 ends at 4, so the bit stays off for
        // any file with a whole header.
        if (static_cast<std::int64_t>(offset) + length > static_cast<std::int64_t>(bytes.size())) bits |= VFF_PROBLEM_PAST_END;
    }
    if (named_by_later[i]) bits |= VFF_PROBLEM_DUPLICATE_NAME;
    return bits;
}

// Each reader's account against the listing's, and against libvff's names
// and bytes; vff -d's tree against the members vff_find_output gives.
void compare(const std::string& bytes, const Listing& listing, const LibvffAccount& ours,
             const std::vector<Account>& others, const std::map<std::string, std::string>& extracted,
             Disagreements& found)
{
    const auto member = [&](std::size_t i) {
        return "member " + std::to_string(i + 1) + " (" + listing.names[i] + ")";
    };
    if (!ours.account.members) {
        found.add("libvff refuses to open it, even keeping a cut directory");
        return;
    }
    const std::vector<View>& views = *ours.account.members;
    // The loops below index both lists by the same place, so unequal counts end the comparison
    // here.
    if (views.size() != listing.problems.size()) {
        found.add("libvff has " + std::to_string(views.size()) + " members, vff --json " + std::to_string(listing.problems.size()));
        return;
    }
    if (ours.whole != listing.whole) found.add("libvff tells other problems of the folder file than vff --json");
    const bool cut = std::ranges::any_of(listing.whole, [](const Problem& p) { return p.kind == "directory_past_end"; });
    for (const Account& other : others) {
        // A reader may refuse a directory cut short, as vff -t calls it an error.
        if (!other.members && !cut) found.add(other.reader + " refuses to open what libvff opens");
        if (other.members && other.members->size() != listing.problems.size()) {
            found.add(other.reader + " has " + std::to_string(other.members->size()) + " members, vff --json " +
                      std::to_string(listing.problems.size()));
        }
    }
    // The members a later one's duplicate problem names, as libvff gives it.
    std::vector<bool> named_by_later(views.size(), false);
    for (std::size_t j = 0; j < views.size(); ++j) {
        for (std::size_t p = 0; p < listing.problems[j].size() && p < ours.others[j].size(); ++p) {
            const std::int32_t other = ours.others[j][p];
            // Where the duplicate problem of member 4 names entry 2, member 3 is marked. A
            // duplicate problem that names a later member marks nothing.
            if (is_duplicate(listing.problems[j][p]) && other >= 0 && static_cast<std::size_t>(other) < j) named_by_later[other] = true;
        }
    }
    for (std::size_t i = 0; i < views.size(); ++i) {
        const std::set<std::string> listed = kinds_of(listing.problems[i]);
        // Severity, text and order count as well as kind, but the line shows the kinds alone, so
        // two equal sets in it mean that one of the others differs.
        if (*views[i].problems != listing.problems[i]) {
            found.add(member(i) + ": libvff says " + kinds_of(views[i].kinds) + ", vff --json " + kinds_of(listed));
        }
        for (std::size_t p = 0; p < listing.problems[i].size() && p < ours.others[i].size(); ++p) {
            const Problem& problem = listing.problems[i][p];
            const std::optional<std::size_t> named = other_of(problem);
            // vff's text and libvff's other field tell of the same member in two ways; both are
            // places from zero by the time they are compared.
            if (is_duplicate(problem) && named && ours.others[i][p] != static_cast<std::int32_t>(*named)) {
                found.add(member(i) + ": libvff's " + problem.kind + " names entry " + std::to_string(ours.others[i][p]) +
                          ", vff's text member " + std::to_string(*named + 1));
            }
        }
        if (const std::uint32_t given = bits_of(listing, i, named_by_later, bytes); ours.bits[i] != given) {
            found.add(member(i) + ": libvff's 1.1 bits are " + std::to_string(ours.bits[i]) + ", its problems give " +
                      std::to_string(given));
        }
        // Extraction needs both a file name and readable bytes; a member with one and not the
        // other must get a no.
        if (ours.extracted[i] != (views[i].file_name && views[i].bytes)) {
            found.add(member(i) + ": vff_is_extracted says " + (ours.extracted[i] ? "yes" : "no") +
                      " of a member whose name and bytes say otherwise");
        }
        for (const Account& other : others) {
            if (!other.members || other.members->size() != views.size()) continue;
            const View& view = (*other.members)[i];
            // Wording is compared only once the kinds agree, and only for a reader that gave whole
            // problems and not bare kinds.
            if (view.kinds != listed) {
                found.add(member(i) + ": " + other.reader + " says " + kinds_of(view.kinds) + ", vff --json " + kinds_of(listed));
            } else if (view.problems && *view.problems != listing.problems[i]) {
                found.add(member(i) + ": " + other.reader + " words its problems otherwise than vff --json");
            }
            // For a reader that names only extracted members, a member left out is expected to
            // have no file name, even where libvff gives it one.
            const std::optional<std::string> file_name =
                other.names_extracted_only && !ours.extracted[i] ? std::nullopt : views[i].file_name;
            if (view.file_name != file_name) {
                found.add(member(i) + ": " + other.reader + " names its file " + view.file_name.value_or("(none)") +
                          ", libvff " + file_name.value_or("(none)"));
            }
            // Two unset values are equal, so a member libvff cannot read must be unreadable to the
            // other reader too.
            if (view.bytes != views[i].bytes) found.add(member(i) + ": " + other.reader + " reads other bytes than libvff");
        }
    }
    // vff -d writes a file for each name of a member it extracts, holding
    // the bytes of the member vff_find_output gives for that name.
    std::set<std::string> names;
    // A set, since members that share a file name leave one file; the bytes compared further down
    // decide whose it is.
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (ours.extracted[i] && views[i].file_name) names.insert(*views[i].file_name);
    }
    for (const std::string& name : names) {
        if (!extracted.contains(name)) found.add("vff -d writes no file " + name + ", though libvff extracts a member under it");
    }
    for (const auto& [name, held] : extracted) {
        if (!names.contains(name)) found.add("vff -d writes a file " + name + " under which libvff extracts no member");
        const auto looked_up = ours.found.find(name);
        // libvff_account asks for a sample of a large tree; the files outside it are not checked
        // for their bytes.
        if (looked_up == ours.found.end()) continue;
        const std::optional<std::size_t> index = looked_up->second;
        if (!index) {
            found.add("vff_find_output finds no member for vff -d's file " + name);
        } else if (views[*index].bytes != held) {
            found.add("vff -d's file " + name + " holds other bytes than " + member(*index) + ", which vff_find_output gives");
        }
    }
}

// vff -l --names lists, in directory order, the name of each member vff -d
// writes, and warns (exit 1) where it leaves any out.
void compare_names(const VffSaid& vff, const LibvffAccount& ours, Disagreements& found)
{
    std::string expected;
    // A cut directory alone calls for exit status 1, even if each member libvff tells of is
    // written.
    bool left_out = std::ranges::any_of(ours.whole, [](const Problem& p) { return p.kind == "directory_past_end"; });
    for (std::size_t i = 0; i < ours.extracted.size(); ++i) {
        if (ours.extracted[i]) {
            // One line for each extracted member, so two that share a file name are expected
            // twice, and in directory order.
            expected += *(*ours.account.members)[i].file_name + "\n";
        } else {
            left_out = true;
        }
    }
    if (vff.names != expected) found.add("vff -l --names lists:\n" + vff.names + "where vff -d writes:\n" + expected);
    if (vff.names_status != (left_out ? 1 : 0)) {
        found.add("vff -l --names exits " + std::to_string(vff.names_status) + (left_out ? ", though it leaves a member out" : ", leaving none out"));
    }
}

}  // namespace

std::vector<Account> script_accounts(const std::string& reader, const std::string& output)
{
    std::vector<Account> accounts;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const json object = json::parse(line);
        // A line without a members key means that the reader refused the file, and members stays
        // unset.
        Account account{reader, std::nullopt, false};
        if (object.contains("members")) {
            account.members.emplace();
            for (const json& member : object["members"]) {
                View view;
                // A reader may give whole problems or bare kinds, and the first element tells
                // which. An empty list takes the other branch and leaves problems unset, which
                // loses nothing, as the empty set of kinds is still compared.
                if (member["problems"].is_array() && !member["problems"].empty() && member["problems"][0].is_object()) {
                    view.problems = problems_of(member["problems"]);
                    view.kinds = kinds_of(*view.problems);
                } else {
                    for (const json& kind : member["problems"]) view.kinds.insert(kind.get<std::string>());
                }
                if (!member["file_name"].is_null()) view.file_name = member["file_name"];
                if (!member["bytes"].is_null()) view.bytes = member["bytes"];
                account.members->push_back(std::move(view));
            }
        }
        accounts.push_back(std::move(account));
    }
    return accounts;
}

std::map<std::string, std::string> tree_of(const fs::path& dir)
{
    std::map<std::string, std::string> tree;
    // No directory counts as an empty tree, which agrees with libvff only where it extracts
    // nothing.
    if (!fs::exists(dir)) return tree;
    for (const auto& entry : fs::directory_iterator(dir)) tree[entry.path().filename().string()] = hex(read_file(entry.path()));
    return tree;
}

std::vector<std::string> disagreements(const std::string& bytes, const VffSaid& vff, const std::vector<Account>& others)
{
    Disagreements found(described(bytes));
    const Listing listing = listing_of(vff.listed);
    // The listing is turned into the lines vff -t should print, so severity, wording and member
    // names are all checked.
    if (lines_of(vff.tested) != lines_told(listing, vff.folder)) {
        found.add("vff -t tells other problems than vff -l --json:\n" + vff.tested);
    }
    const LibvffAccount ours = libvff_account(bytes, vff.tree);
    compare(bytes, listing, ours, others, vff.tree, found);
    // compare has already told of a refusal, and compare_names reads the members without looking
    // whether they are set.
    if (ours.account.members) compare_names(vff, ours, found);
    std::vector<std::string> lines;
    for (const std::string& line : found.lines()) lines.push_back(found.folder() + ": " + line);
    return lines;
}

}  // namespace test::agreement
