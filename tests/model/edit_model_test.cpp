// Every edit of every kind, through the built vff and through libvff's
// writer, on odd folder files: a table of the shapes that once went wrong,
// then a seeded random run. Each member an edit does not name reads as
// before, the named ones read as asked, or the edit is refused with exit
// status 2 and the folder file byte for byte as it was.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "edit_model.hpp"
#include "support.hpp"

namespace test {
namespace {

using model::Edit;
using model::Input;
using model::WriterCall;

std::pair<int, std::string> run_vff(const fs::path& directory, const std::vector<std::string>& arguments,
                                    const std::string& standard_input)
{
    RunOptions options;
    if (!standard_input.empty()) options.standard_input = standard_input;
    const Result result = run_binary(VFF_BINARY, directory, arguments, options);
    return {result.status, result.err};
}

// The edit's violations of the rule, each with what reproduces it.
std::vector<std::string> violations_of(const Edit& edit, const std::string& before)
{
    const TempDir scratch;
    const model::Outcome outcome = model::apply(edit, before, scratch.path(), run_vff, true);
    std::vector<std::string> found;
    for (const std::string& violation : model::violations(before, edit, outcome)) {
        found.push_back(model::described(edit) + " on " + described(before) + ": " + violation);
    }
    return found;
}

Edit writer(std::vector<WriterCall> calls) { return {Edit::writer, false, false, {}, {}, {}, {}, std::move(calls)}; }
Edit with_files(Edit::Kind kind, std::vector<Input> inputs, bool from_list = false)
{
    return {kind, false, from_list, std::move(inputs)};
}
Edit renaming(Edit::Kind kind, std::string from, std::string to) { return {kind, false, false, {}, {}, from, to}; }

const std::string two_members = FolderBuilder().member("A.TXT", "alpha").member("B.TXT", "bravo").bytes();
// A.TXT's data is B.TXT's offset and length.
const std::string over_directory = FolderBuilder().entry("A.TXT", 112, 8).entry("B.TXT", 128, 5).bytes() + "bravo";
const std::string negative_offset = FolderBuilder().entry("A.TXT", 128, 10).entry("NEG.DAT", -1000, 10).bytes() + "0123456789";
// Three entries; the file ends 10 bytes into the second.
const std::string cut_directory = FolderBuilder().member("A.TXT", "a").member("B.TXT", "b").member("C.TXT", "c").bytes().substr(0, 106);
const std::string count_without_entry = header(1);
const std::string trailing_dot = FolderBuilder().member("A.TXT", "alpha").member("B.TXT.", "bravo").bytes();
const std::string duplicates =
    FolderBuilder().member("DUP.DAT", "one").member("dup.dat", "two").member("X.DAT", "three").member("X.DAT", "four").bytes();
const std::string over_header = FolderBuilder().entry("HEAD.BIN", 0, 64).member("A.TXT", "alpha").bytes();
// vff -d leaves the second member's bytes in A.TXT: the third is a bad record.
const std::string last_left_out = FolderBuilder().member("A.TXT", "a").member("A.TXT", "b").entry("A.TXT", -5, 1).bytes();
const std::string empty_up_high = FolderBuilder().member("A.TXT", "a").entry("E", 2147483643, 0).bytes();
const std::string past_the_bound = FolderBuilder().member("A.TXT", "aa").entry("B.TXT", 2147483640, 10).bytes();

struct Case {
    const char* what;
    std::string folder_file;
    Edit edit;
};

TEST(EditModel, OddShapesKeepEveryMemberTheEditDoesNotName)
{
    const std::vector<Case> cases = {
        {"a list from a pipe", two_members, with_files(Edit::create, {{"A.TXT", "new"}}, true)},
        {"a list from a pipe, -r", two_members, with_files(Edit::add, {{"A.TXT", "new"}}, true)},
        {"-r over the directory", over_directory, with_files(Edit::add, {{"B.TXT", "changed"}})},
        {"libvff's put over the directory", over_directory, writer({{WriterCall::put, "B.TXT", "", "changed"}})},
        {"libvff's put beside a negative offset", negative_offset, writer({{WriterCall::put, "NEW.DAT", "", "new"}})},
        {"-r beside a negative offset", negative_offset, with_files(Edit::add, {{"NEW.DAT", "new"}})},
        {"-r on a cut directory", cut_directory, with_files(Edit::add, {{"D.TXT", "d"}})},
        {"--compact of a count without its entry", count_without_entry, {Edit::compact}},
        {"libvff's compact of a count without its entry", count_without_entry, writer({{WriterCall::compact}})},
        {"--compact of an empty member at -1", FolderBuilder().entry("E", -1, 0).bytes(), {Edit::compact}},
        {"--compact of an empty member at the offset bound", FolderBuilder().entry("E", 2147483647, 0).bytes(), {Edit::compact}},
        {"--rename onto a name that is one file on Windows", trailing_dot, renaming(Edit::rename, "A.TXT", "B.TXT")},
        {"-r of a name that is one file on Windows", trailing_dot, with_files(Edit::add, {{"B.TXT", "new"}})},
        {"-u of a duplicate", duplicates, with_files(Edit::update, {{"X.DAT", "new"}})},
        {"-u --in-place of a duplicate by case", duplicates, with_files(Edit::update_in_place, {{"DUP.DAT", "new"}})},
        {"--delete of a duplicate", duplicates, {Edit::remove, false, false, {}, {"x.dat"}}},
        {"-u beside a member over the header", over_header, with_files(Edit::update, {{"A.TXT", "a longer alpha"}})},
        {"--rename --in-place beside a member over the header", over_header,
         renaming(Edit::rename_in_place, "A.TXT", "B.TXT")},
        {"--rename of a refused name to a good one", FolderBuilder().member("A:B", "x").bytes(), renaming(Edit::rename, "A:B", "AB")},
        {"-u of a name whose last member extraction leaves out", last_left_out, with_files(Edit::update, {{"A.TXT", "new"}})},
        {"libvff's remove of a name whose last member extraction leaves out", last_left_out,
         writer({{WriterCall::remove, "A.TXT"}})},
        {"-r beside an empty member at a high offset", empty_up_high, with_files(Edit::add, {{"C.TXT", "cc"}})},
        {"--delete beside a member past the offset bound", past_the_bound, {Edit::remove, false, false, {}, {"A.TXT"}}},
        {"-r beside an empty member in the directory", FolderBuilder().entry("E", 70, 0).member("B.TXT", "b").bytes(),
         with_files(Edit::add, {{"C.TXT", "c"}})},
    };
    for (const Case& c : cases) {
        for (const std::string& violation : violations_of(c.edit, c.folder_file)) ADD_FAILURE() << c.what << ": " << violation;
    }
}

// MODEL_SEED and MODEL_ROUNDS run it longer or from elsewhere, every
// violation then told.
TEST(EditModel, RandomEditsOnRandomFolderFilesKeepWhatTheyDoNotName)
{
    SeededChoices choices(std::getenv("MODEL_SEED") ? std::stoull(std::getenv("MODEL_SEED")) : 27);
    const int rounds = std::getenv("MODEL_ROUNDS") ? std::stoi(std::getenv("MODEL_ROUNDS")) : 300;
    std::size_t failed = 0;
    for (int round = 0; round < rounds; ++round) {
        const OddFolder folder = odd_folder(choices);
        const Edit edit = model::random_edit(choices, folder.bytes);
        for (const std::string& violation : violations_of(edit, folder.bytes)) {
            // The first few say enough to reproduce; the rest are counted.
            if (++failed <= (std::getenv("MODEL_ROUNDS") ? 100000u : 25u)) ADD_FAILURE() << "edit " << round << ": " << violation;
        }
    }
    EXPECT_EQ(failed, 0u) << "edits that broke the rule";
}

}  // namespace
}  // namespace test
