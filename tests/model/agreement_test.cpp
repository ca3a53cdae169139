// Every reader says the same of random and odd folder files: vff -l --json,
// vff -t, libvff (1.2's calls), the Python package and the page's module give the same
// problems on the same members, the same output names and the same bytes,
// and vff -d writes each member where they say. vff -l --json is the
// account the others are held to. A table of odd shapes, then a seeded run.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "odd_folders.hpp"
#include "support.hpp"
#include "vff.h"

namespace test {
namespace {

using nlohmann::json;

// A member's problems as vff -l --json tells them.
struct Problem {
    std::string kind, severity, text;
    auto operator<=>(const Problem&) const = default;
};

std::string hex(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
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

// What one reader says of one member: its problems' kinds (and the whole
// problems, where the reader tells them), the name extraction writes it
// under, and its bytes as hex; none where it refuses.
struct View {
    std::set<std::string> kinds;
    std::optional<std::vector<Problem>> problems;
    std::optional<std::string> file_name;
    std::optional<std::string> bytes;
};

// A reader's account of a folder file: its members, or the refusal to open.
struct Account {
    std::string reader;
    std::optional<std::vector<View>> members;
};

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
    std::multiset<std::string> lines;
    for (const Problem& p : listing.whole) lines.insert("vff: " + folder + ": " + p.severity + ": " + p.text);
    for (std::size_t i = 0; i < listing.names.size(); ++i) {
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
    return std::stoul(found[1]) - 1;
}

bool is_duplicate(const Problem& problem)
{
    return problem.kind == "duplicate_name" || problem.kind == "duplicate_name_but_case";
}

int input_size(void* context, std::uint64_t* size)
{
    *size = static_cast<const std::string*>(context)->size();
    return 0;
}

int input_read(void* context, std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* found)
{
    const auto& bytes = *static_cast<const std::string*>(context);
    *found = static_cast<std::uint32_t>(offset < bytes.size() ? std::min<std::uint64_t>(size, bytes.size() - offset) : 0);
    if (*found > 0) std::memcpy(buffer, bytes.data() + offset, *found);
    return 0;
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
    std::map<std::string, std::optional<std::size_t>> found;  // by vff_find_output, for the names asked
};

Problem problem_at(const vff_folder* folder, std::uint32_t index, std::uint32_t i, std::int32_t& other)
{
    vff_problem problem;
    EXPECT_EQ(vff_problem_at(folder, index, i, &problem), VFF_OK);
    static const char* const severities[] = {"error", "warning", "note"};
    other = problem.other;
    return {problem.kind, severities[problem.severity], problem.text};
}

LibvffAccount libvff_account(const std::string& bytes, const std::map<std::string, std::string>& tree)
{
    LibvffAccount ours{{"libvff", std::nullopt}, {}, {}, {}, {}, {}};
    const vff_input input{const_cast<std::string*>(&bytes), input_size, input_read};
    vff_folder* folder = nullptr;
    if (vff_open_input_with(&input, VFF_OPEN_CUT_DIRECTORY, &folder, nullptr) != VFF_OK) return ours;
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
        EXPECT_EQ(vff_problems(folder, i, &bits), VFF_OK);
        ours.bits.push_back(bits);
        ours.extracted.push_back(vff_is_extracted(folder, i) == 1);
        char name[VFF_NAME_UTF8_SIZE];
        if (vff_file_name(folder, i, name) == VFF_OK) view.file_name = name;
        vff_entry entry;
        EXPECT_EQ(vff_entry_at(folder, i, &entry), VFF_OK);
        std::string data(static_cast<std::size_t>(std::max(entry.data_length, 0)), '\0');
        if (vff_read(folder, i, 0, data.data(), static_cast<std::uint32_t>(data.size()), nullptr) == VFF_OK) view.bytes = hex(data);
        ours.account.members->push_back(std::move(view));
    }
    for (const auto& [name, bytes] : tree) {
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
std::uint32_t bits_of(const Listing& listing, std::size_t i, const std::vector<std::vector<std::int32_t>>& others,
                      const std::string& bytes)
{
    const std::set<std::string> kinds = kinds_of(listing.problems[i]);
    std::uint32_t bits = 0;
    if (kinds.contains("bad_record_number")) bits |= VFF_PROBLEM_OFFSET_BOUND;
    if (kinds.contains("data_past_end")) bits |= VFF_PROBLEM_PAST_END;
    if (kinds.contains("refused_name")) bits |= VFF_PROBLEM_REFUSED_NAME;
    if (kinds.contains("bad_record_number")) {
        const std::size_t at = 64 + 32 * i;
        std::int32_t offset = 0, length = 0;
        std::memcpy(&offset, bytes.data() + at + 16, 4);
        std::memcpy(&length, bytes.data() + at + 20, 4);
        if (static_cast<std::int64_t>(offset) + length > static_cast<std::int64_t>(bytes.size())) bits |= VFF_PROBLEM_PAST_END;
    }
    for (std::size_t j = i + 1; j < listing.problems.size() && j < others.size(); ++j) {
        for (std::size_t p = 0; p < listing.problems[j].size() && p < others[j].size(); ++p) {
            if (is_duplicate(listing.problems[j][p]) && others[j][p] == static_cast<std::int32_t>(i)) bits |= VFF_PROBLEM_DUPLICATE_NAME;
        }
    }
    return bits;
}

// A reader's accounts, one a line of its JSON output, in the folder files' order.
std::vector<Account> script_accounts(const std::string& reader, const std::string& output, std::size_t files)
{
    std::vector<Account> accounts;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const json object = json::parse(line);
        Account account{reader, std::nullopt};
        if (object.contains("members")) {
            account.members.emplace();
            for (const json& member : object["members"]) {
                View view;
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
    EXPECT_EQ(accounts.size(), files) << reader << " told of " << accounts.size() << " folder files:\n" << output;
    accounts.resize(files, Account{reader, std::nullopt});
    return accounts;
}

// The files vff -d leaves, by name, as hex.
std::map<std::string, std::string> tree_of(const fs::path& dir)
{
    std::map<std::string, std::string> tree;
    if (!fs::exists(dir)) return tree;
    for (const auto& entry : fs::directory_iterator(dir)) tree[entry.path().filename().string()] = hex(read_file(entry.path()));
    return tree;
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
    for (std::size_t i = 0; i < views.size(); ++i) {
        const std::set<std::string> listed = kinds_of(listing.problems[i]);
        if (*views[i].problems != listing.problems[i]) {
            found.add(member(i) + ": libvff says " + kinds_of(views[i].kinds) + ", vff --json " + kinds_of(listed));
        }
        for (std::size_t p = 0; p < listing.problems[i].size() && p < ours.others[i].size(); ++p) {
            const Problem& problem = listing.problems[i][p];
            const std::optional<std::size_t> named = other_of(problem);
            if (is_duplicate(problem) && named && ours.others[i][p] != static_cast<std::int32_t>(*named)) {
                found.add(member(i) + ": libvff's " + problem.kind + " names entry " + std::to_string(ours.others[i][p]) +
                          ", vff's text member " + std::to_string(*named + 1));
            }
        }
        if (ours.bits[i] != bits_of(listing, i, ours.others, bytes)) {
            found.add(member(i) + ": libvff's 1.1 bits are " + std::to_string(ours.bits[i]) + ", its problems give " +
                      std::to_string(bits_of(listing, i, ours.others, bytes)));
        }
        if (ours.extracted[i] != (views[i].file_name && views[i].bytes)) {
            found.add(member(i) + ": vff_is_extracted says " + (ours.extracted[i] ? "yes" : "no") +
                      " of a member whose name and bytes say otherwise");
        }
        for (const Account& other : others) {
            if (!other.members || other.members->size() != views.size()) continue;
            const View& view = (*other.members)[i];
            if (view.kinds != listed) {
                found.add(member(i) + ": " + other.reader + " says " + kinds_of(view.kinds) + ", vff --json " + kinds_of(listed));
            } else if (view.problems && *view.problems != listing.problems[i]) {
                found.add(member(i) + ": " + other.reader + " words its problems otherwise than vff --json");
            }
            if (view.file_name != views[i].file_name) {
                found.add(member(i) + ": " + other.reader + " names its file " + view.file_name.value_or("(none)") +
                          ", libvff " + views[i].file_name.value_or("(none)"));
            }
            if (view.bytes != views[i].bytes) found.add(member(i) + ": " + other.reader + " reads other bytes than libvff");
        }
    }
    // vff -d writes a file for each name of a member it extracts, holding
    // the bytes of the member vff_find_output gives for that name.
    std::set<std::string> names;
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (ours.extracted[i] && views[i].file_name) names.insert(*views[i].file_name);
    }
    for (const std::string& name : names) {
        if (!extracted.contains(name)) found.add("vff -d writes no file " + name + ", though libvff extracts a member under it");
    }
    for (const auto& [name, held] : extracted) {
        const auto index = ours.found.at(name);
        if (!names.contains(name)) found.add("vff -d writes a file " + name + " under which libvff extracts no member");
        if (!index) {
            found.add("vff_find_output finds no member for vff -d's file " + name);
        } else if (views[*index].bytes != held) {
            found.add("vff -d's file " + name + " holds other bytes than " + member(*index) + ", which vff_find_output gives");
        }
    }
}

// The page's module, where its build directory is.
std::optional<fs::path> page_directory()
{
    const char* given = std::getenv("VFF_PAGE");
    const fs::path page = given != nullptr ? fs::path(given) : fs::path(VFF_PAGE_DEFAULT);
    if (fs::exists(page / "folder.js") && fs::exists(page / "vff.js")) return page;
    return std::nullopt;
}

// Every reader on each of `folders`; the disagreements, each with the folder file it is of.
std::vector<std::string> disagreements_on(const std::vector<std::string>& folders)
{
    const TempDir dir;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        paths.push_back((dir / ("f" + std::to_string(i) + ".tv1")).string());
        write_file(paths.back(), folders[i]);
    }
    std::vector<std::vector<Account>> scripted;
    {
        std::vector<std::string> arguments = {PYTHON_READERS};
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        RunOptions options;
        options.environment = {"PYTHONPATH=" PYTHON_PACKAGE, "PYTHONDONTWRITEBYTECODE=1"};
        const Result python = run_binary(PYTHON_EXECUTABLE, dir.path(), arguments, options);
        EXPECT_EQ(python.status, 0) << python.err;
        scripted.push_back(script_accounts("the Python package", python.out, folders.size()));
    }
    if (const auto page = page_directory(); page && fs::exists(NODE_EXECUTABLE)) {
        std::vector<std::string> arguments = {NODE_READERS};
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        RunOptions options;
        options.environment = {"VFF_PAGE=" + page->string()};
        const Result node = run_binary(NODE_EXECUTABLE, dir.path(), arguments, options);
        EXPECT_EQ(node.status, 0) << node.err;
        scripted.push_back(script_accounts("the page's module", node.out, folders.size()));
    }
    std::vector<std::string> all;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        Disagreements found(described(folders[i]));
        const std::string name = "f" + std::to_string(i) + ".tv1";
        const Result listed = run_binary(VFF_BINARY, dir.path(), {"-l", "--json", name});
        const Listing listing = listing_of(listed.out);
        const Result tested = run_binary(VFF_BINARY, dir.path(), {"-t", name});
        if (lines_of(tested.err) != lines_told(listing, name)) found.add("vff -t tells other problems than vff -l --json:\n" + tested.err);
        const fs::path out = dir / ("out" + std::to_string(i));
        run_binary(VFF_BINARY, dir.path(), {"-q", "--allow-overlap", "-d", out.string(), name});
        std::vector<Account> others;
        for (const auto& accounts : scripted) others.push_back(accounts[i]);
        const auto tree = tree_of(out);
        compare(folders[i], listing, libvff_account(folders[i], tree), others, tree, found);
        for (const std::string& line : found.lines()) all.push_back(found.folder() + ": " + line);
    }
    return all;
}

TEST(ReaderAgreement, OddShapesAreTheSameToEveryReader)
{
    if (!page_directory()) std::fprintf(stderr, "the page's module is left out: no build of it at %s (VFF_PAGE names another)\n", VFF_PAGE_DEFAULT);
    const std::vector<std::string> shapes = {
        FolderBuilder().member("DUP.DAT", "1").member("dup.dat", "2").member("X.DAT", "3").member("X.DAT", "4").bytes(),
        FolderBuilder().member("A.TXT", "a").member("A.TXT ", "b").member("A.TXT.", "c").member("a.txt  ", "d").bytes(),
        FolderBuilder().member("A:B", "x").member("A*", "y").member("\x01X", "z").member("CON", "c").member("", "e").bytes(),
        FolderBuilder().entry("PAST.END", 96, 50).bytes(),
        FolderBuilder().entry("NEG.LEN", 96, -5).entry("NEG.OFF", -1, 5).entry("NEG.EMPTY", -1, 0).bytes(),
        FolderBuilder().entry("BOUND", 2'147'483'646 - 9, 10).entry("OVER", 2'147'483'646 - 9, 11).bytes(),
        FolderBuilder().entry("HEADER", 0, 64).entry("DIR", 64, 64).entry("SHARED", 0, 64).bytes(),
        FolderBuilder().member("DUP.DAT", "1").entry("DUP.DAT", -1, 5).bytes(),  // the later duplicate left out
        FolderBuilder().member("A.TXT", "a").member("B.TXT", "b").member("C.TXT", "c").bytes().substr(0, 106),
    };
    for (const std::string& line : disagreements_on(shapes)) ADD_FAILURE() << line;
}

TEST(ReaderAgreement, RandomFolderFilesAreTheSameToEveryReader)
{
    SeededChoices choices(28);
    std::vector<std::string> folders;
    for (int i = 0; i < 60; ++i) folders.push_back(odd_folder(choices).bytes);
    std::size_t told = 0;
    for (const std::string& line : disagreements_on(folders)) {
        if (++told <= 25) ADD_FAILURE() << line;
    }
    EXPECT_EQ(told, 0u) << "disagreements";
}

}  // namespace
}  // namespace test
