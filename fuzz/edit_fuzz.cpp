// Every edit of every kind, through vff's run and libvff's writer, on random
// and odd folder files, held to the one rule of the edit model: the members
// an edit does not name read as before, the named ones as asked, or it is
// refused and the folder file is byte for byte as it was. With
// MODEL_KEEP_GOING set, each violation is told on standard error, one line
// each beginning "violation:", and the run goes on, to survey a long run;
// otherwise the first one stops it, keeping its input.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/stream.hpp"
#include "edit_model.hpp"
#include "vff/run.hpp"
#include "fuzz_support.hpp"
#include "fuzzed_choices.hpp"

namespace {

namespace fs = std::filesystem;

std::pair<int, std::string> run_vff(const fs::path& directory, const std::vector<std::string>& arguments, const std::string&)
{
    const fs::path said = directory.parent_path() / "said";
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int err = open(said.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    fuzz::require(out >= 0 && err >= 0);
    const int status = vff::run(arguments, console::Stream(out, false), console::Stream(err, false));
    close(out);
    close(err);
    return {status, fuzz::read_all(said)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzedChoices choices(data, size);
    const test::OddFolder folder = test::odd_folder(choices);
    const test::model::Edit edit = test::model::random_edit(choices, folder.bytes);
    const fs::path scratch = fuzz::fresh_run_directory("edit-fuzz");
    const test::model::Outcome outcome = test::model::apply(edit, folder.bytes, scratch, run_vff, false);
    const std::vector<std::string> found = test::model::violations(folder.bytes, edit, outcome);
    for (const std::string& violation : found) {
        std::fprintf(stderr, "violation: %s on %s: %s\n", test::model::described(edit).c_str(),
                     test::described(folder.bytes).c_str(), violation.c_str());
    }
    if (!found.empty() && std::getenv("MODEL_KEEP_GOING") == nullptr) std::abort();
    return 0;
}
