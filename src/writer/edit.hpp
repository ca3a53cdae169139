#pragma once
// Edits of a folder file that exists: members added, deleted, renamed, and
// the file compacted. Each plan keeps every byte that no edited member owns:
// the header's and every entry's undefined bytes, the bytes no entry reads,
// and every other member's bytes, moved only where the directory grows or
// shrinks under them (their offsets then follow them). A plan that would
// change the bytes of a member it does not edit is refused.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folder/folder.hpp"
#include "writer/create.hpp"
#include "writer/plan.hpp"
#include "writer/update.hpp"

namespace writer {

// Each source becomes a member named after it after the last entry, or
// replaces the member of that name (as survey::member_key tells) as an update does.
// The new entries take the room after the directory that no member reads;
// where that is too little, the members' bytes move up by what is missing.
// A source that holds its member's bytes (as `same` tells) leaves it as it is.
Plan plan_add(const Folder& folder, std::span<const Input> inputs, const CreateOptions& options,
              const SameBytes& same = {});

// The members numbered (from 1) are removed with their entries and every
// byte that only they read; the other entries keep their order and bytes.
Plan plan_delete(const Folder& folder, std::span<const std::int32_t> members);

// The member numbered gets the name `new_name` (UTF-8, the rules of a new
// member's name); nothing else changes.
Plan plan_rename(const Folder& folder, std::int32_t member, std::string_view new_name);

// Every byte no entry reads is dropped: the header and the directory as they
// are, then the members' bytes in directory order, members that share bytes
// sharing them still. A member whose bytes lie outside the file, past the
// offset bound or over the header or the directory is refused.
Plan plan_compact(const Folder& folder);

// The member a name (code page 437) means: the one whose name extraction
// writes as one file with it somewhere (survey::member_key); of several, the last, as extraction leaves
// it on disk, with a warning that it is the one `done` ("replaced"). One
// whose name kelpo refuses is refused but with `refused_name_ok`. The
// notices are about `subject`.
std::optional<std::int32_t> member_named(std::span<const folder::EntryFields> entries, std::string_view name,
                                         const std::string& subject, std::string_view done,
                                         std::vector<Notice>& notices, bool refused_name_ok = false);

// Which members an edit is about, chosen from the entries the write reads,
// so that the choice and the write see the same folder file. Any error
// among the notices refuses the edit.
struct Choice {
    std::vector<std::int32_t> members;  // numbers from 1
    std::vector<Notice> notices;
};
using Chooser = std::function<Choice(std::span<const folder::EntryFields> entries)>;

// The members `choose` picks, deleted; its notices come first.
Plan plan_delete_chosen(const Folder& folder, const Chooser& choose);

// The member that `old_name` (UTF-8) means, as member_named() finds it,
// renamed to `new_name`.
Plan plan_rename_named(const Folder& folder, std::string_view old_name, std::string_view new_name);

// The member that `name` (UTF-8) means, as member_named() finds it, deleted.
Plan plan_delete_named(const Folder& folder, std::string_view name);

}  // namespace writer
