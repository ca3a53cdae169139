#include "writer/edits.hpp"

namespace writer {
namespace {

template <class... Kinds>
struct Each : Kinds... {
    using Kinds::operator()...;
};
template <class... Kinds>
Each(Kinds...) -> Each<Kinds...>;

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
    if (edits.size() != 1) return false;
    if (const auto* update = std::get_if<Update>(&edits.front())) return update->in_place;
    if (const auto* rename = std::get_if<Rename>(&edits.front())) return rename->in_place;
    return false;
}

Planner planner_of(const Edit& edit)
{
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
    std::size_t first_input = 0;
    for (const Edit& edit : edits) {
        steps.push_back({planner_of(edit), first_input, sources_of(edit)});
        first_input += sources_of(edit);
    }
    return plan_sequence(folder, inputs, steps, same);
}

}  // namespace writer
