/*
 * Turns a caller's list of changes into edits, and edits into one plan. edits_of_changes folds
 * neighbouring puts into counted edits; plan_edits then asks planner_of for a planner for each
 * edit and sources_of for its share of the inputs. Sources are matched to edits by position alone,
 * so the order of the edits must be the order of the sources.
 */
#include "writer/edits.hpp"

#include <algorithm>
#include <type_traits>

#include "survey/lookup.hpp"
#include "text/cp437.hpp"

namespace writer {
namespace {

// One callable made of several lambdas, so that std::visit picks by the type the variant holds.
// The using declaration puts their call operators into one overload set; without it the call would
// be ambiguous between the bases.
template <class... Kinds>
struct Each : Kinds... {
    using Kinds::operator()...;
};
template <class... Kinds>
Each(Kinds...) -> Each<Kinds...>;

// The key of the member a put's name means, as the planners store the name:
// in code page 437, or its bytes where the code page lacks a character.
std::string key_of(const PutSource& put)
{
    return survey::member_key(text::to_cp437(put.name).value_or(put.name));
}

// The sources of the edit that the run of puts ending the edits makes, where
// it has these options; else null.
std::size_t* open_run(std::vector<Edit>& edits, const CreateOptions& options)
{
    // The pointer returned points into the last edit, so it holds until the list next grows or
    // changes. A Remove, Rename or Compact at the end closes the run.
    if (edits.empty()) return nullptr;
    // One edit carries a single set of options for all its sources, so a put that differs in
    // either of these needs an edit of its own.
    const auto same = [&](const CreateOptions& o) { return o.upper_case == options.upper_case && o.raw_names == options.raw_names; };
    if (auto* put = std::get_if<Put>(&edits.back())) return same(put->options) ? &put->sources : nullptr;
    if (auto* create = std::get_if<Create>(&edits.back())) return same(create->options) ? &create->sources : nullptr;
    return nullptr;
}

}  // namespace

std::size_t sources_of(const Edit& edit)
{
    return std::visit(Each{
                          [](const Create& e) { return e.sources; },
                          [](const Put& e) { return e.sources; },
                          [](const Update& e) { return e.sources; },
                          [](const auto&) { return std::size_t{0}; },
                      },
                      edit);
}

bool creates(std::span<const Edit> edits)
{
    return !edits.empty() && std::holds_alternative<Create>(edits.front());
}

bool in_place(std::span<const Edit> edits)
{
    // Several edits are composed into one sequence, so they count as not in place even where each
    // asks for it.
    if (edits.size() != 1) return false;
    if (const auto* update = std::get_if<Update>(&edits.front())) return update->in_place;
    if (const auto* rename = std::get_if<Rename>(&edits.front())) return rename->in_place;
    return false;
}

Planner planner_of(const Edit& edit)
{
    // The planners capture copies, not the edit, so a planner may outlive the edit it came from.
    // There is no generic case here: a new kind of edit fails to compile until it has a planner.
    return std::visit(
        Each{
            [](const Create& e) -> Planner {
                return [options = e.options](const Folder&, std::span<const Input> inputs, const SameBytes&) {
                    return plan_create(inputs, options);
                };
            },
            [](const Put& e) -> Planner {
                return [options = e.options](const Folder& folder, std::span<const Input> inputs, const SameBytes& same) {
                    return plan_add(folder, inputs, options, same);
                };
            },
            [](const Update& e) -> Planner {
                return [e](const Folder& folder, std::span<const Input> inputs, const SameBytes& same) {
                    return plan_update(folder.length, folder.entries, inputs, same, e.raw_names, e.in_place);
                };
            },
            [](const Remove& e) -> Planner {
                // Decided as the planner is made: with `choose` set, `name` is ignored.
                if (e.choose) {
                    return [choose = e.choose](const Folder& folder, std::span<const Input>, const SameBytes&) {
                        return plan_delete_chosen(folder, choose);
                    };
                }
                return [name = e.name](const Folder& folder, std::span<const Input>, const SameBytes&) {
                    return plan_delete_named(folder, name);
                };
            },
            [](const Rename& e) -> Planner {
                return [from = e.from, to = e.to](const Folder& folder, std::span<const Input>, const SameBytes&) {
                    return plan_rename_named(folder, from, to);
                };
            },
            [](const Compact&) -> Planner {
                return [](const Folder& folder, std::span<const Input>, const SameBytes&) { return plan_compact(folder); };
            },
        },
        edit);
}

Plan plan_edits(const Folder& folder, std::span<const Input> inputs, std::span<const Edit> edits, const SameBytes& same)
{
    // One edit is planned over the folder file itself, as it always was;
    // several are composed.
    if (edits.size() == 1) return planner_of(edits.front())(folder, inputs, same);
    std::vector<SequenceStep> steps;
    // Each step gets the range of inputs that follows the ranges before it: Put of 2, Remove, Put
    // of 1 start at 0, 2 and 2 with counts 2, 0 and 1.
    std::size_t first_input = 0;
    for (const Edit& edit : edits) {
        steps.push_back({planner_of(edit), first_input, sources_of(edit)});
        first_input += sources_of(edit);
    }
    return plan_sequence(folder, inputs, steps, same);
}

std::vector<Edit> edits_of_changes(std::span<const Change> changes, bool creating)
{
    // With `creating`, puts of a, b, a, b give Create of 2 and Put of 2: the second a is already
    // in the run, so it opens a new edit, which the second b can join.
    std::vector<Edit> edits;
    std::vector<std::string> run;  // the keys of the open run's names
    for (const Change& change : changes) {
        const auto* put = std::get_if<PutSource>(&change);
        if (put == nullptr) {
            // The Create has to come before the first other change, because creates() looks at the
            // front edit alone.
            if (creating && edits.empty()) edits.emplace_back(Create{});
            std::visit([&](const auto& edit) {
                // The lambda is compiled for PutSource too, which is no kind of Edit; the test
                // drops that case at compile time.
                if constexpr (!std::is_same_v<std::decay_t<decltype(edit)>, PutSource>) edits.emplace_back(edit);
            }, change);
            run.clear();
            continue;
        }
        std::string key = key_of(*put);
        std::size_t* sources = open_run(edits, put->options);
        if (sources != nullptr && std::find(run.begin(), run.end(), key) == run.end()) {
            ++*sources;
        } else {
            // A new folder file of the first puts; the puts after go over it.
            if (creating && edits.empty()) {
                edits.emplace_back(Create{1, put->options});
            } else {
                edits.emplace_back(Put{1, put->options});
            }
            run.clear();
        }
        // Reached by both branches, so a run that was just cleared starts with this put's key.
        run.push_back(std::move(key));
    }
    if (creating && edits.empty()) edits.emplace_back(Create{});
    return edits;
}

}  // namespace writer
