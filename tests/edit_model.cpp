/*
 * Predicts what an edit of a folder file may leave, runs the real edit and reports where the two
 * disagree. members_of reads a file's directory into names and bytes; expected_of starts from that
 * state, plays the edit through put, update, rename and the removals, and ends with the allowed
 * outcomes, or with none where the edit must be refused. apply writes the folder file into a
 * scratch directory, edits it through the vff command or libvff's writer, and maps what is left.
 * violations joins the two: it works out the expectation and holds the exit status, the stray
 * files and the members read back against it. random_edit draws the edits, and described puts them
 * into words.
 */
#include "edit_model.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <set>
#include <stdexcept>

#include "libvff/memory_input.hpp"
#include "text/cp437.hpp"
#include "vff.h"

namespace test::model {
namespace {

// The highest byte position a member may reach; members_of leaves out the bytes of one that goes
// further. Offset 2,147,483,646 with length 1 still reads, with length 2 it does not.
constexpr std::int64_t offset_bound = 2'147'483'646;

// Puts four bytes together with the lowest first, so 10 01 00 00 gives 0x110, or 272. The caller
// must have checked that at + 4 lies within the bytes. The cast to unsigned char keeps a byte of
// 0x80 or more from spreading its sign over the higher bits.
std::int32_t int32_at(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return static_cast<std::int32_t>(value);
}

std::int16_t count_of(std::string_view bytes)
{
    // The count is signed, lowest byte first: ff ff is -1, not 65,535. Callers treat a negative
    // count as no members. The bytes must number at least 36.
    return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[34]) | static_cast<unsigned char>(bytes[35]) << 8);
}

// The two numbers as the entry stores them, unchecked: either may be negative, and their sum may
// not fit 32 bits, so add them as 64-bit values.
struct Extent {
    std::int32_t offset;
    std::int32_t length;
};

// The extents of the entries the file holds whole, up to `count`.
std::vector<Extent> extents_of(const std::string& bytes, std::int32_t count)
{
    std::vector<Extent> extents;
    // Stops at the first entry that is cut short, so the result may be shorter than `count`. Entry
    // 1 needs 64 + 32 * 2 = 128 bytes; a file of 127 gives one extent. A negative count gives
    // none.
    for (std::int32_t i = 0; i < count && 64 + 32 * static_cast<std::size_t>(i + 1) <= bytes.size(); ++i) {
        const std::size_t at = 64 + 32 * static_cast<std::size_t>(i);
        extents.push_back({int32_at(bytes, at + 16), int32_at(bytes, at + 20)});
    }
    return extents;
}

// Whether the header is there and each entry it counts lies inside the file: a count of 2 needs
// 128 bytes. The size test comes first because the count is read from bytes 34 and 35. A count of
// zero or less passes as an empty directory.
bool whole_directory(std::string_view bytes)
{
    if (bytes.size() < 64 || bytes.compare(0, 20, "Velkrune File Folder") != 0) return false;
    const std::int16_t count = count_of(bytes);
    return count <= 0 || 64 + 32 * static_cast<std::size_t>(count) <= bytes.size();
}

// Changes a to z alone, whatever the locale. Stored names are code page 437 bytes, and those from
// 0x80 up stay as they are, so accented letters that differ in case remain different names.
std::string ascii_upper(std::string name)
{
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

std::string without_trailing(std::string name, const char* these)
{
    // When the whole name consists of such characters the search gives npos, and npos + 1 wraps to
    // 0, so everything is erased. "A.TXT. " without blanks and dots becomes "A.TXT".
    name.erase(name.find_last_not_of(these) + 1);
    return name;
}

// Names as they are one file on some system: ASCII case ignored, trailing
// blanks and dots dropped, as Windows does. A name asks for the member so
// named.
std::string one_file_form(const std::string& name) { return ascii_upper(without_trailing(name, " .")); }

// Converts byte by byte, and hands from_cp437 the bytes from 0x80 up alone. ASCII, control
// characters included, is copied unchanged.
std::string utf8_of(const std::string& stored)
{
    std::string utf8;
    for (const char c : stored) utf8 += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : text::from_cp437(std::string(1, c));
    return utf8;
}

// Text that code page 437 cannot hold is kept as its UTF-8 bytes, so the rules for names then
// judge those bytes, their number included.
std::string stored_of(const std::string& utf8) { return text::to_cp437(utf8).value_or(utf8); }

// What the name rules make of a new member's name: taken on every system,
// refused on some, or either (the rules may take it as it is or refuse it).
enum class NameClass { good, either, refused };

// The refusals are tested before the doubtful cases, so a name with both kinds of trouble is
// refused: "A?B " ends in a blank, but the question mark decides. Lengths are counted in stored
// bytes, at most 12.
NameClass class_of(const std::string& stored)
{
    if (stored.empty() || stored.size() > 12 || stored.front() == '.') return NameClass::refused;
    for (const char c : stored) {
        // The control character test must come first: strchr also finds the terminating zero, so a
        // zero byte would otherwise match the list by accident of its end.
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr(":\\/*?\"<>|", c) != nullptr) return NameClass::refused;
    }
    static const std::set<std::string> devices = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                                  "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                  "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    // A device name counts with any extension: "con .txt" is cut at its first dot to "con ", loses
    // the blank and becomes CON. Without a dot, find gives npos and substr takes the whole name.
    if (devices.contains(ascii_upper(without_trailing(stored.substr(0, stored.find('.')), " ")))) return NameClass::refused;
    if (stored.back() == ' ' || stored.back() == '.' || stored.find(' ') != std::string::npos || stored.find('\x7f') != std::string::npos) {
        return NameClass::either;
    }
    return NameClass::good;
}

// A member of the model: what extraction gives, and whether extraction
// takes its name, as libvff says of the folder file before the edit.
struct Held {
    Member member;
    // State_of sets this from libvff's answer for the names in the file; a name given by put or
    // rename sets it to true. Unless it is renaming, meant passes over members where it is false.
    bool name_taken;
};
using State = std::vector<Held>;

std::optional<State> state_of(const std::string& folder_file)
{
    const std::optional<Members> members = members_of(folder_file);
    if (!members) return std::nullopt;
    // Names count as taken until libvff says otherwise, so if it cannot open the file every member
    // can still be named.
    std::vector<bool> taken(members->size(), true);
    Memory memory{folder_file, 0};
    const vff_input input{&memory, memory_size, memory_read};
    vff_folder* folder = nullptr;
    if (vff_open_input(&input, &folder, nullptr) == VFF_OK) {
        char name[VFF_NAME_UTF8_SIZE];
        // The loop keeps within both counts, since the model and libvff each read the directory
        // for themselves. The name's text is not used, just whether libvff gives it.
        for (std::uint32_t i = 0; i < taken.size() && i < vff_count(folder); ++i) taken[i] = vff_file_name(folder, i, name) == VFF_OK;
        vff_close(folder);
    }
    State state;
    for (std::size_t i = 0; i < members->size(); ++i) state.push_back({(*members)[i], taken[i]});
    return state;
}

// What the edit may leave: one of `outcomes` (none: it must be refused), or
// a refusal where `may_refuse`.
struct Expected {
    // An empty list means the edit must be refused, whatever may_refuse says. It is therefore not
    // the same as a list holding one empty State, which is a folder file without members.
    std::vector<State> outcomes;
    bool may_refuse = false;
    std::string why;  // why it must or may be refused
};

// Keeps the first reason given, and never replaces the reason of an edit that already must be
// refused. may_refuse is not taken back once it is set.
void allow_refusal(Expected& expected, const std::string& why)
{
    if (!expected.may_refuse && !expected.outcomes.empty()) expected.why = why;
    expected.may_refuse = true;
}

// The file a name is written to here, on POSIX: the name without its
// trailing blanks, case kept.
std::string own_file_form(const std::string& name) { return without_trailing(name, " "); }

// The member that `asked` (stored form) means: of those named so on some
// system, the ones whose file here is its own where any is (A.TXT and a.txt
// are two files here), and of them the last that extraction writes, whose
// bytes are left in the file of that name; a refused name is no name, but to
// be renamed (a user mends a bad name so).
std::optional<std::size_t> meant(const State& state, const std::string& asked, bool renaming, Expected& expected)
{
    // With members A.TXT and a.txt, asking for a.txt finds a name spelled exactly so, and A.TXT is
    // then passed over below. Asking for A.txt finds no exact one, so both stay candidates and the
    // later wins.
    const bool own_file_named = std::any_of(state.begin(), state.end(), [&](const auto& s) {
        return (s.name_taken || renaming) && own_file_form(s.member.name) == own_file_form(asked);
    });
    // `last` takes any candidate, `last_written` just those whose name is taken and whose bytes
    // can be read. If members 1 and 3 are both A.TXT and member 3 has no bytes, member 1 is meant.
    std::optional<std::size_t> last, last_written;
    for (std::size_t i = 0; i < state.size(); ++i) {
        if (one_file_form(state[i].member.name) != one_file_form(asked)) continue;
        if (own_file_named && own_file_form(state[i].member.name) != own_file_form(asked)) continue;
        if (!state[i].name_taken && !renaming) continue;
        last = i;
        if (state[i].name_taken && state[i].member.bytes) last_written = i;
    }
    if (last_written) {
        // Some system refuses or changes the name, so a writer may refuse to keep it.
        if (class_of(state[*last_written].member.name) != NameClass::good) {
            allow_refusal(expected, "the member it names has a name some system refuses");
        }
        return last_written;
    }
    // Every candidate is one that extraction leaves out, so the last of them is given but a
    // refusal is allowed too. With no candidate the result is empty, and the caller decides what
    // that means.
    if (last) allow_refusal(expected, "the member it names is one extraction leaves out");
    return last;
}

// Where the folder file before the edit gives the writer a reason to refuse
// an edit that would move or rewrite bytes a member reads: a member over the
// header or the directory, or one whose bytes kelpo cannot seek to.
std::string excuse_of(const std::string& before, bool compacting)
{
    // A negative count must become zero here, or directory_end would fall before the end of the
    // 64-byte header.
    const std::int16_t count = std::max<std::int16_t>(count_of(before), 0);
    const std::int64_t directory_end = 64 + 32 * static_cast<std::int64_t>(count);
    for (const Extent& e : extents_of(before, count)) {
        if (e.length <= 0) continue;
        const std::int64_t end = static_cast<std::int64_t>(e.offset) + e.length;
        // The edge is drawn 16,777,216 bytes below offset_bound: a member whose last byte lies
        // beyond 2,130,706,430 already excuses a refusal, though members_of still reads it. A
        // negative offset is caught here, before the directory test.
        if (e.offset < 0 || end - 1 > offset_bound - (1 << 24)) return "a member lies at the edge of what kelpo seeks to";
        if (e.offset < directory_end) return "a member reads the header or the directory";
        // Counts as an excuse just for compacting; expected_of passes true for a compact edit or
        // for writer calls with a compact among them.
        if (compacting && end > static_cast<std::int64_t>(before.size())) return "a member runs past the end";
    }
    return {};
}

// Each outcome so far through `step`, which appends what it may become to
// the list it is given (nothing: that way is refused).
bool through(Expected& expected, const std::function<void(State, std::vector<State>&, Expected&)>& step)
{
    // The result is true only when this very step used up the last outcome. Callers set `why` on
    // it, so a later step on an already refused edit does not overwrite the first reason.
    const bool was_possible = !expected.outcomes.empty();
    std::vector<State> next;
    // A step gets its own copy of the state and may change it freely. It may call allow_refusal,
    // but not must_refuse: that would clear the list this loop is walking.
    for (const State& state : expected.outcomes) step(state, next, expected);
    // If some states got through and others did not, both results are right, so a refusal is
    // allowed. If none did, the empty list itself says that the edit must be refused.
    if (next.size() < expected.outcomes.size() && !next.empty()) allow_refusal(expected, "one reading of it is refused");
    expected.outcomes = std::move(next);
    return was_possible && expected.outcomes.empty();
}

// The refusal lasts: later steps run over an empty list and cannot bring an outcome back. The
// reason given here replaces an earlier one.
void must_refuse(Expected& expected, const std::string& why)
{
    expected.outcomes.clear();
    expected.why = why;
}

// For names that must pass whatever the folder file holds: those of a create and the target of a
// rename. put does not use it, since a refused name may still mean a member that is already there.
void check_new_name(const std::string& stored, Expected& expected)
{
    switch (class_of(stored)) {
    case NameClass::refused: must_refuse(expected, "the name " + utf8_of(stored) + " is refused on some system"); break;
    case NameClass::either: allow_refusal(expected, "the name " + utf8_of(stored) + " may be refused"); break;
    case NameClass::good: break;
    }
}

// A member put under `stored`: over the member that name means, or after the
// last. A name that some system's extraction would change may be refused
// either way.
void put(const std::string& stored, const std::string& bytes, Expected& expected)
{
    if (class_of(stored) == NameClass::either) allow_refusal(expected, "the name " + utf8_of(stored) + " may be refused");
    const bool refused = through(expected, [&](State state, std::vector<State>& next, Expected& e) {
        if (const auto i = meant(state, stored, false, e)) {
            // The member keeps its place and its own spelling: putting a.txt over a lone A.TXT
            // changes the bytes and leaves the name A.TXT. A member that had no readable bytes has
            // them from here on.
            state[*i].member.bytes = bytes;
            next.push_back(std::move(state));
            return;
        }
        // Only a new member's name must pass the rules of new names, and a
        // count holds at most 32,767.
        if (class_of(stored) == NameClass::refused || state.size() >= 32767) return;
        // Marked as taken so that a later call of the same edit can find the new member, to
        // replace, rename or remove it.
        state.push_back({{stored, bytes}, true});
        next.push_back(std::move(state));
    });
    if (refused) expected.why = "the name " + utf8_of(stored) + " is refused on some system, or the count is full";
}

// Unlike put, this adds nothing: a name that means no member refuses the edit. In an edit with
// several inputs, one missing name is enough, since the outcomes stay empty from then on.
void update(const std::string& stored, const std::string& bytes, Expected& expected)
{
    const bool refused = through(expected, [&](State state, std::vector<State>& next, Expected& e) {
        const auto i = meant(state, stored, false, e);
        if (!i) return;
        state[*i].member.bytes = bytes;
        next.push_back(std::move(state));
    });
    if (refused) expected.why = utf8_of(stored) + " names no member";
}

// refuse_missing tells the command from the writer's call. With the command a missing member
// refuses the edit; with the writer the state goes on unchanged, and a refusal is allowed as well.
void rename(const std::string& from, const std::string& to, bool refuse_missing, Expected& expected)
{
    const bool refused = through(expected, [&](State state, std::vector<State>& next, Expected& e) {
        const auto i = meant(state, from, true, e);
        if (!i) {
            if (!refuse_missing) next.push_back(std::move(state));
            return;
        }
        if (!state[*i].name_taken) allow_refusal(e, "the member has a name extraction refuses");
        for (std::size_t j = 0; j < state.size(); ++j) {
            // The member itself is left out of the comparison, so a.txt can become A.TXT. Any
            // other member whose name is the same file on some system blocks the rename: B.TXT
            // cannot become a.txt beside A.TXT.
            if (j != *i && one_file_form(state[j].member.name) == one_file_form(to)) return;
        }
        state[*i].member.name = to;
        state[*i].name_taken = true;
        next.push_back(std::move(state));
    });
    if (!refuse_missing) allow_refusal(expected, "the name it renames may be no member's");
    if (refused) expected.why = "renames no member, or to another member's name";
    // Tested after the members, and even when no member was found, so a refused new name refuses
    // the edit in both cases and its reason is the one that stays.
    check_new_name(to, expected);
}

// Each state is passed on, with or without the member, so this step never empties the outcomes and
// the result of through is not needed. One call removes one member, even if several share the
// name.
void remove(const std::string& stored, Expected& expected)
{
    through(expected, [&](State state, std::vector<State>& next, Expected& e) {
        if (const auto i = meant(state, stored, false, e)) state.erase(state.begin() + static_cast<std::ptrdiff_t>(*i));
        next.push_back(std::move(state));
    });
    allow_refusal(expected, "the name it removes may be no member's");
}

void remove_matching(const std::vector<std::string>& patterns, Expected& expected)
{
    // Members are marked first and dropped after the last pattern, so patterns may overlap:
    // "*.TXT" and "A.TXT" both match A.TXT. A single pattern without a match refuses the whole
    // edit.
    const bool refused = through(expected, [&](State state, std::vector<State>& next, Expected&) {
        std::vector<bool> matched(state.size(), false);
        for (const std::string& pattern : patterns) {
            bool any = false;
            for (std::size_t i = 0; i < state.size(); ++i) {
                const std::string name = without_trailing(state[i].member.name, " ");
                // Both sides are stored bytes. Case is ignored, and FNM_NOESCAPE makes a backslash
                // an ordinary character.
                if (fnmatch(stored_of(pattern).c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0) any = matched[i] = true;
            }
            if (!any) return;
        }
        State kept;
        for (std::size_t i = 0; i < state.size(); ++i) {
            if (!matched[i]) kept.push_back(state[i]);
        }
        next.push_back(std::move(kept));
    });
    if (refused) expected.why = "a pattern matches no member";
}

// Up to eight characters, then at most one dot with up to three after it. README.TXT has its dot
// at 6 and 10 - 6 - 1 = 3 characters behind it. "A." passes here, but class_of calls it doubtful,
// so plain_name turns it down.
bool in_8_3_form(const std::string& stored)
{
    const std::size_t dot = stored.find('.');
    if (dot == std::string::npos) return !stored.empty() && stored.size() <= 8;
    return dot > 0 && dot <= 8 && stored.size() - dot - 1 <= 3 && stored.find('.', dot + 1) == std::string::npos;
}

bool plain_name(const std::string& stored) { return class_of(stored) == NameClass::good && in_8_3_form(stored); }

// A folder file nothing is wrong with: every member's bytes inside it after
// the directory, apart from the others', under a plain name unlike the others.
bool plain(const std::string& folder_file)
{
    const std::optional<Members> members = members_of(folder_file);
    if (!members) return false;
    const std::int64_t directory_end = 64 + 32 * static_cast<std::int64_t>(members->size());
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    std::set<std::string> names;
    // members_of has already found the directory whole, so there is one extent for each member and
    // the index below stays in range.
    const std::vector<Extent> extents = extents_of(folder_file, static_cast<std::int32_t>(members->size()));
    for (std::size_t i = 0; i < members->size(); ++i) {
        const Extent e = extents[i];
        if (!plain_name((*members)[i].name) || !names.insert(one_file_form((*members)[i].name)).second) return false;
        // An empty member reads nothing, so its offset may hold any value without making the file
        // less plain.
        if (e.length <= 0) continue;
        if (e.offset < directory_end || static_cast<std::int64_t>(e.offset) + e.length > static_cast<std::int64_t>(folder_file.size())) return false;
        spans.emplace_back(e.offset, static_cast<std::int64_t>(e.offset) + e.length);
    }
    // Sorted by start, overlaps show between neighbours: 96 to 100 and 98 to 110 clash because 98
    // < 100. Spans that merely touch, such as 96 to 100 and 100 to 110, are fine.
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second) return false;
    }
    return true;
}

// A plain edit of a plain folder file is done exactly: exit status 0.
bool plain(const std::string& before, const Edit& edit)
{
    // A create does not depend on the old contents, so the state of the file before it does not
    // matter.
    if (edit.kind != Edit::create && !plain(before)) return false;
    std::set<std::string> names;
    // Tests a name as it will be stored, upper-cased first where the edit asks for it, and then
    // that no earlier input had the same one. The set keeps the names between calls.
    const auto plain_new = [&](const std::string& utf8, bool upper) {
        const std::string stored = upper ? ascii_upper(stored_of(utf8)) : stored_of(utf8);
        return plain_name(stored) && names.insert(one_file_form(stored)).second;
    };
    for (const Input& input : edit.inputs) {
        if (!plain_new(input.name, edit.upper_case)) return false;
    }
    if ((edit.kind == Edit::rename || edit.kind == Edit::rename_in_place) && !plain_new(edit.to, false)) return false;
    for (const WriterCall& call : edit.calls) {
        if (!plain_name(stored_of(call.name)) || (call.kind == WriterCall::rename && !plain_name(stored_of(call.to)))) return false;
    }
    return true;
}

// Compares names as one file on some system: "a.txt" and "A.TXT." both become A.TXT and count as
// the same member.
bool one_member_twice(const Edit& edit)
{
    std::set<std::string> seen;
    for (const Input& input : edit.inputs) {
        if (!seen.insert(one_file_form(stored_of(input.name))).second) return true;
    }
    return false;
}

Expected expected_of(const std::string& before, const Edit& edit)
{
    Expected expected;
    if (edit.kind == Edit::create) {
        State made;
        std::set<std::string> seen;
        // One empty state marks the edit as possible while the names are tested. The members are
        // gathered in `made` and put in its place at the end, unless a name or a duplicate has
        // cleared the list.
        expected.outcomes = {{}};
        for (const Input& input : edit.inputs) {
            const std::string stored = edit.upper_case ? ascii_upper(stored_of(input.name)) : stored_of(input.name);
            made.push_back({{stored, input.bytes}, true});
            check_new_name(stored, expected);
            if (!seen.insert(one_file_form(stored)).second) must_refuse(expected, "two FILEs are one member");
        }
        if (!expected.outcomes.empty()) expected.outcomes = {made};
        return expected;
    }
    // A new writer's calls start from no member, whatever was there.
    const std::optional<State> state = edit.creating ? State{} : state_of(before);
    if (!state) {
        must_refuse(expected, "the directory runs past the end of the file");
        return expected;
    }
    expected.outcomes = {*state};
    // Compact is left out because its own case below asks the stricter question, with members past
    // the end of the file included. A new writer has no old members to protect.
    if (const std::string excuse = excuse_of(before, false); !excuse.empty() && edit.kind != Edit::compact && !edit.creating) {
        allow_refusal(expected, excuse);
    }
    switch (edit.kind) {
    case Edit::update:
    case Edit::update_in_place:
        if (one_member_twice(edit)) allow_refusal(expected, "two FILEs name one member");
        for (const Input& input : edit.inputs) update(stored_of(input.name), input.bytes, expected);
        break;
    case Edit::add:
        if (one_member_twice(edit)) allow_refusal(expected, "two FILEs name one member");
        for (const Input& input : edit.inputs) {
            // Upper-casing comes before the search for a member, so with it a.txt asks for A.TXT
            // exactly, where there is one.
            put(edit.upper_case ? ascii_upper(stored_of(input.name)) : stored_of(input.name), input.bytes, expected);
        }
        break;
    case Edit::remove: remove_matching(edit.patterns, expected); break;
    case Edit::rename:
    case Edit::rename_in_place: rename(stored_of(edit.from), stored_of(edit.to), true, expected); break;
    case Edit::compact:
        if (const std::string excuse = excuse_of(before, true); !excuse.empty()) allow_refusal(expected, excuse);
        break;
    case Edit::writer:
        if (const std::string excuse = excuse_of(before, std::ranges::any_of(edit.calls, [](const WriterCall& call) {
                return call.kind == WriterCall::compact;
            }));
            !excuse.empty() && !edit.creating) {
            allow_refusal(expected, excuse);
        }
        for (const WriterCall& call : edit.calls) {
            switch (call.kind) {
            case WriterCall::put:
            case WriterCall::put_input: put(stored_of(call.name), call.bytes, expected); break;
            case WriterCall::remove: remove(stored_of(call.name), expected); break;
            case WriterCall::rename: rename(stored_of(call.name), stored_of(call.to), false, expected); break;
            // Compacting may move bytes within the file, but names, order and contents must read
            // the same afterwards, so the state does not change.
            case WriterCall::compact: break;
            }
        }
        break;
    case Edit::create: break;
    }
    return expected;
}

// Gives the size and at most the first eight bytes in hex: "AB" is shown as "2 bytes [4142]". A
// member without bytes is "left out", which differs from one of 0 bytes.
std::string shown_bytes(const std::optional<std::string>& bytes)
{
    if (!bytes) return "left out";
    std::string text = std::to_string(bytes->size()) + " bytes";
    if (!bytes->empty()) {
        text += " [";
        for (std::size_t i = 0; i < std::min<std::size_t>(bytes->size(), 8); ++i) {
            static constexpr char digits[] = "0123456789abcdef";
            text += digits[static_cast<unsigned char>((*bytes)[i]) >> 4];
            text += digits[static_cast<unsigned char>((*bytes)[i]) & 15];
        }
        text += bytes->size() > 8 ? "...]" : "]";
    }
    return text;
}

// The first way `after` differs from `expected`, in words.
std::string difference(const State& expected, const Members& after)
{
    // The sizes must be compared first, since the loop indexes `expected` by positions in `after`.
    if (expected.size() != after.size()) {
        return std::to_string(after.size()) + " members, not " + std::to_string(expected.size());
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Member& want = expected[i].member;
        if (want.name != after[i].name) return "member " + std::to_string(i + 1) + " is named " + utf8_of(after[i].name) + ", not " + utf8_of(want.name);
        if (want.bytes != after[i].bytes) {
            return "member " + std::to_string(i + 1) + " (" + utf8_of(want.name) + ") reads " + shown_bytes(after[i].bytes) +
                   ", not " + shown_bytes(want.bytes);
        }
    }
    // violations compares with this very text to recognise a match, so the two must change
    // together.
    return "no difference";
}

// What a refusal said first: its first error, or its first line.
std::string first_line(const std::string& text)
{
    const std::size_t error = text.find("error: ");
    // Goes back from the error to the start of its line. If no newline comes before it, rfind
    // gives npos, and npos + 1 is 0, the start of the text.
    const std::size_t from = error == std::string::npos ? 0 : text.rfind('\n', error) + 1;
    return text.substr(from, text.find('\n', from) - from);
}

// The folder file's bytes into the outcome, mapped.
void map_folder_file(Outcome& outcome, const fs::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    // A file that is missing, unreadable or empty leaves the outcome's view as it was. Empty files
    // need this way out because mmap refuses a length of zero.
    if (fd < 0 || fstat(fd, &status) != 0 || status.st_size == 0) {
        if (fd >= 0) close(fd);
        return;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (bytes == MAP_FAILED) throw std::runtime_error("cannot map " + path.string());
    // The mapping outlives the closed descriptor and is undone when the last owner of this pointer
    // goes. folder_file is just a view into it, so it must not be used longer than `mapping` is
    // held.
    outcome.mapping = std::shared_ptr<const void>(bytes, [size](const void* at) { munmap(const_cast<void*>(at), size); });
    outcome.folder_file = std::string_view(static_cast<const char*>(bytes), size);
}

// A name for an edit to ask: most often one like a member's.
std::string asked_name(Choices& choices, const std::optional<Members>& members)
{
    const NamePools& pools = name_pools();
    // The test for members comes first, so nothing is picked from an empty list; without members
    // the name comes from the pools.
    if (members && !members->empty() && choices.below(10) < 6) return variant_of(choices, choices.pick(*members).name);
    if (choices.below(10) < 7) return choices.pick(pools.good);
    return choices.pick(choices.one_in(2) ? pools.odd : pools.refused);
}

// A base name a FILE can have.
std::string file_name_for(const std::string& stored)
{
    const std::string utf8 = utf8_of(stored);
    // apply creates a real file of this name in a directory of its own, so names that are empty,
    // mean a directory or contain a slash are replaced by X.
    if (utf8.empty() || utf8 == "." || utf8 == ".." || utf8.find('/') != std::string::npos) return "X";
    return utf8;
}

std::vector<Input> random_inputs(Choices& choices, const std::optional<Members>& members, std::size_t at_most, bool distinct)
{
    std::vector<Input> inputs;
    std::set<std::string> seen;
    // A repeated name uses up its turn, so `distinct` can give fewer inputs than were drawn. The
    // first is never a repeat, so there is at least one.
    for (std::uint64_t n = 1 + choices.below(at_most); n > 0; --n) {
        const std::string name = file_name_for(asked_name(choices, members));
        if (distinct && !seen.insert(one_file_form(stored_of(name))).second) continue;
        std::string bytes = choices.bytes(choices.one_in(8) ? 3000 : 300);
        if (members && !members->empty() && choices.one_in(8)) bytes = choices.pick(*members).bytes.value_or(bytes);
        inputs.push_back({name, bytes});
    }
    return inputs;
}

std::string random_pattern(Choices& choices, const std::optional<Members>& members)
{
    static const std::vector<std::string> wild = {"*", "*.TXT", "?.DAT", "A*", "*.dat", "NOPE.XYZ"};
    if (members && !members->empty() && choices.below(3) != 0) {
        const std::string name = without_trailing(variant_of(choices, choices.pick(*members).name), " ");
        // A member's name becomes a pattern just when all its characters are visible ASCII.
        // Otherwise one of the fixed patterns is taken, which may match nothing.
        const bool ascii = std::ranges::all_of(name, [](char c) { return c > 0x20 && c < 0x7f; });
        if (ascii && !name.empty()) return name;
    }
    return choices.pick(wild);
}

}  // namespace

std::optional<Members> members_of(std::string_view folder_file)
{
    if (!whole_directory(folder_file)) return std::nullopt;
    const std::int16_t count = std::max<std::int16_t>(count_of(folder_file), 0);
    Members members;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::size_t at = 64 + 32 * static_cast<std::size_t>(i);
        const std::string field(folder_file.substr(at, 12));
        // The name ends at its first zero byte, or takes all 12 bytes if there is none. Its bytes
        // start as an empty string, not as missing, which is what a length of zero or less leaves.
        Member member{field.substr(0, field.find('\0')), std::string()};
        const std::int32_t offset = int32_at(folder_file, at + 16);
        const std::int32_t length = int32_at(folder_file, at + 20);
        // Added in 64 bits, because offset and length together can exceed 32. Such a member stays
        // in the list without bytes, so the positions of the others hold.
        if (length > 0 && (offset < 0 || static_cast<std::int64_t>(offset) + length - 1 > offset_bound)) {
            member.bytes.reset();
        } else if (length > 0) {
            // Whatever lies past the end of the file reads as zeros: offset 100 and length 10 in a
            // file of 104 bytes give four bytes of the file and six zeros.
            member.bytes->assign(static_cast<std::size_t>(length), '\0');
            if (static_cast<std::size_t>(offset) < folder_file.size()) {
                const std::size_t inside = std::min<std::size_t>(static_cast<std::size_t>(length), folder_file.size() - static_cast<std::size_t>(offset));
                member.bytes->replace(0, inside, folder_file.substr(static_cast<std::size_t>(offset), inside));
            }
        }
        members.push_back(std::move(member));
    }
    return members;
}

Edit random_edit(Choices& choices, const std::string& folder_file)
{
    const std::optional<Members> members = members_of(folder_file);
    // A kind listed twice is twice as likely to be picked.
    static const std::vector<Edit::Kind> kinds = {Edit::create,  Edit::update, Edit::update, Edit::update_in_place,
                                                  Edit::update_in_place, Edit::add, Edit::add, Edit::remove,
                                                  Edit::rename, Edit::rename_in_place, Edit::compact, Edit::writer,
                                                  Edit::writer};
    Edit edit{choices.pick(kinds)};
    switch (edit.kind) {
    case Edit::create:
        // Names may repeat here, unlike in the kinds below, so that creates which must be refused
        // for two inputs of one name come up too.
        edit.inputs = random_inputs(choices, members, 5, false);
        edit.upper_case = choices.one_in(4);
        edit.from_list = choices.one_in(6);
        break;
    case Edit::update:
    case Edit::update_in_place:
    case Edit::add:
        edit.inputs = random_inputs(choices, members, 3, true);
        edit.upper_case = edit.kind == Edit::add && choices.one_in(4);
        edit.from_list = choices.one_in(6);
        break;
    case Edit::remove:
        for (std::uint64_t n = 1 + choices.below(2); n > 0; --n) edit.patterns.push_back(random_pattern(choices, members));
        break;
    case Edit::rename:
    case Edit::rename_in_place:
        edit.from = utf8_of(asked_name(choices, members));
        edit.to = utf8_of(asked_name(choices, members));
        break;
    case Edit::compact: break;
    case Edit::writer:
        edit.creating = choices.one_in(5);
        for (std::uint64_t n = 1 + choices.below(4); n > 0; --n) {
            // The cast relies on WriterCall::Kind having the values 0 to 4. A new kind of call
            // needs a higher bound here and an entry in the `calls` table of described.
            WriterCall call{static_cast<WriterCall::Kind>(choices.below(5)), utf8_of(asked_name(choices, members))};
            if (call.kind == WriterCall::rename) call.to = utf8_of(asked_name(choices, members));
            if (call.kind == WriterCall::put || call.kind == WriterCall::put_input) call.bytes = choices.bytes(300);
            edit.calls.push_back(std::move(call));
        }
        break;
    }
    return edit;
}

std::string described(const Edit& edit)
{
    // Indexed by Edit::Kind, so the order must follow that enum, with the writer last. The `calls`
    // table below follows WriterCall::Kind in the same way.
    static const char* const options[] = {"-c", "-u", "-u --in-place", "-r", "--delete", "--rename", "--rename --in-place",
                                          "--compact", "libvff's writer:"};
    std::string text = edit.kind == Edit::writer ? options[edit.kind] : std::string("vff ") + options[edit.kind];
    if (edit.creating) text += " new";
    if (edit.upper_case) text += " -U";
    if (edit.kind != Edit::writer) text += " F.TV1";
    if (edit.from_list) text += " -T LIST";
    for (const Input& input : edit.inputs) text += " '" + input.name + "'(" + std::to_string(input.bytes.size()) + " bytes)";
    for (const std::string& pattern : edit.patterns) text += " '" + pattern + "'";
    if (!edit.from.empty() || !edit.to.empty()) text += " '" + edit.from + "' '" + edit.to + "'";
    static const char* const calls[] = {"put_bytes", "put_input", "remove", "rename", "compact"};
    for (const WriterCall& call : edit.calls) {
        text += std::string(" ") + calls[call.kind] + "(";
        if (call.kind != WriterCall::compact) text += "'" + call.name + "'";
        if (call.kind == WriterCall::rename) text += ", '" + call.to + "'";
        if (call.kind == WriterCall::put || call.kind == WriterCall::put_input) text += ", " + std::to_string(call.bytes.size()) + " bytes";
        text += ")";
    }
    return text;
}

Command vff_command(const Edit& edit, const std::string& folder, const std::vector<std::string>& input_paths,
                    const std::string& list_path)
{
    // The order is that of Edit::Kind. The writer has no entry, as it is no command: at() throws
    // if such an edit gets here.
    static const std::vector<std::vector<std::string>> options = {
        {"-c"}, {"-u"}, {"-u", "--in-place"}, {"-r"}, {"--delete"}, {"--rename"}, {"--rename", "--in-place"}, {"--compact"}};
    Command command{options.at(edit.kind), {}};
    if (edit.upper_case) command.arguments.push_back("-U");
    command.arguments.push_back(folder);
    // The paths go either into the list's text, one to a line, or onto the command line, never
    // both. The caller has to deliver list_text under list_path.
    if (edit.from_list) {
        command.arguments.insert(command.arguments.end(), {"-T", list_path});
        for (const std::string& path : input_paths) command.list_text += path + "\n";
    } else {
        command.arguments.insert(command.arguments.end(), input_paths.begin(), input_paths.end());
    }
    command.arguments.insert(command.arguments.end(), edit.patterns.begin(), edit.patterns.end());
    if (edit.kind == Edit::rename || edit.kind == Edit::rename_in_place) command.arguments.insert(command.arguments.end(), {edit.from, edit.to});
    return command;
}

namespace {

// The edit through libvff's writer, on the folder file at `path`.
Outcome run_writer(const Edit& edit, const fs::path& path)
{
    Outcome outcome;
    vff_writer* writer = nullptr;
    if ((edit.creating ? vff_writer_new : vff_writer_open)(path.c_str(), &writer) != VFF_OK) {
        outcome.said = "the writer would not open";
        return outcome;
    }
    std::vector<Memory> held;  // the callbacks' bytes, alive until the commit
    std::vector<vff_input> inputs;
    // Both vectors must have their full room now. The inputs point at elements of `held`, and the
    // writer is given the address of an element of `inputs`; growing either would move them and
    // leave those pointers dangling.
    held.reserve(edit.calls.size());
    inputs.reserve(edit.calls.size());
    vff_error error = VFF_OK;
    for (const WriterCall& call : edit.calls) {
        switch (call.kind) {
        case WriterCall::put: error = vff_writer_put_bytes(writer, call.name.c_str(), call.bytes.data(), call.bytes.size()); break;
        case WriterCall::put_input:
            inputs.push_back({&held.emplace_back(Memory{call.bytes, 0}), memory_size, memory_read});
            error = vff_writer_put_input(writer, call.name.c_str(), &inputs.back());
            break;
        case WriterCall::remove: error = vff_writer_remove(writer, call.name.c_str()); break;
        case WriterCall::rename: error = vff_writer_rename(writer, call.name.c_str(), call.to.c_str()); break;
        case WriterCall::compact: error = vff_writer_compact(writer); break;
        }
        if (error != VFF_OK) {
            outcome.said = std::string("a call refused: ") + vff_strerror(error);
            // The first refused call ends the edit: the calls after it are not made, nothing is
            // committed, and the writer is aborted below.
            break;
        }
    }
    if (error == VFF_OK) {
        error = vff_writer_commit(writer, nullptr);
        if (error == VFF_OK) {
            // After a successful commit the abort below gets a null pointer instead of the
            // committed writer. After a failed one the writer is kept, because its refusal text is
            // still to be read.
            writer = nullptr;
            outcome.status = 0;
        } else {
            outcome.said = vff_strerror(error) + std::string(": ") + vff_writer_refusal(writer);
            if (error == VFF_ERROR_REFUSED && std::strlen(vff_writer_refusal(writer)) == 0) outcome.said += "(no reason given)";
        }
    }
    vff_writer_abort(writer);
    return outcome;
}

}  // namespace

Outcome apply(const Edit& edit, const std::string& before, const fs::path& scratch, const VffRun& run,
              bool list_through_input)
{
    // The folder file has this directory to itself; inputs and list lie elsewhere under `scratch`.
    // Anything else found here afterwards was left by the edit.
    const fs::path home = scratch / "folder";
    fs::create_directories(home);
    const fs::path folder = home / "F.TV1";
    {
        // The stream is a temporary, closed at the end of the statement, so the bytes are written
        // out before the edit opens the file. The inputs and the list are written the same way.
        std::ofstream(folder, std::ios::binary) << before;
    }
    std::vector<std::string> input_paths;
    for (std::size_t i = 0; i < edit.inputs.size(); ++i) {
        // Each input has a numbered directory, so two of the same name can exist side by side and
        // reach the command as separate paths.
        const fs::path dir = scratch / "in" / std::to_string(i);
        fs::create_directories(dir);
        std::ofstream(dir / edit.inputs[i].name, std::ios::binary) << edit.inputs[i].bytes;
        input_paths.push_back((dir / edit.inputs[i].name).string());
    }
    Outcome outcome;
    if (edit.kind == Edit::writer) {
        outcome = run_writer(edit, folder);
    } else {
        // With list_through_input the command is told to read its list from /dev/stdin and gets
        // the text as its input; otherwise the text is written to a file first.
        const fs::path list = list_through_input ? fs::path("/dev/stdin") : scratch / "list";
        const Command command = vff_command(edit, folder.string(), input_paths, list.string());
        if (!list_through_input && edit.from_list) std::ofstream(list, std::ios::binary) << command.list_text;
        std::tie(outcome.status, outcome.said) = run(home, command.arguments, list_through_input ? command.list_text : std::string());
    }
    // Must come after the edit, since it maps the file that the path names at this moment.
    map_folder_file(outcome, folder);
    for (const auto& entry : fs::directory_iterator(home)) {
        if (entry.path().filename() != "F.TV1") outcome.stray_files.push_back(entry.path().filename().string());
    }
    return outcome;
}

// An empty result means the edit did what it may. Status 2 is a refusal, 0 and 1 mean done, 1 with
// something to complain of; any other status is itself reported and the contents are then not
// judged.
std::vector<std::string> violations(const std::string& before, const Edit& edit, const Outcome& outcome)
{
    std::vector<std::string> found;
    const Expected expected = expected_of(before, edit);
    if (outcome.status < 0 || outcome.status > 2) found.push_back("exit status " + std::to_string(outcome.status));
    if (!outcome.stray_files.empty()) found.push_back("left " + outcome.stray_files.front() + " beside the folder file");
    if (outcome.status == 2) {
        // A refusal must leave the file byte for byte as it was, even where the refusal itself is
        // right.
        if (outcome.folder_file != before) found.push_back("refused, but the folder file changed: " + test::described(outcome.folder_file));
        if (!expected.outcomes.empty() && !expected.may_refuse) found.push_back("refused, though it must be done: " + first_line(outcome.said));
        return found;
    }
    if (outcome.status > 2 || outcome.status < 0) return found;
    if (expected.outcomes.empty()) {
        found.push_back("done (exit " + std::to_string(outcome.status) + "), though it must be refused: " + expected.why);
        return found;
    }
    // The complaint is wrong only if both the folder file and the edit are plain; in all other
    // cases 0 and 1 are equally good.
    if (outcome.status == 1 && plain(before, edit)) found.push_back("exit 1, though nothing is wrong: " + first_line(outcome.said));
    const std::optional<Members> after = members_of(outcome.folder_file);
    if (!after) {
        found.push_back("done, but left a folder file whose directory runs past its end: " + test::described(outcome.folder_file));
        return found;
    }
    // Matching one outcome is enough. If none matches, the message describes the difference from
    // the first, which exists because an empty list has returned above.
    for (const State& state : expected.outcomes) {
        if (difference(state, *after) == "no difference") return found;
    }
    found.push_back("done (exit " + std::to_string(outcome.status) + "), but " + difference(expected.outcomes.front(), *after));
    return found;
}

}  // namespace test::model
