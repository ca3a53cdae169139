// Random and odd folder files read by every reader in the process: vff's
// run for -l --json, -t, -l --names and -d, and libvff through 1.2's calls, all held to
// vff -l --json's account (the Python package and the page's module are the
// seeded test's). With MODEL_KEEP_GOING set, each disagreement is told on
// standard error, one line each beginning "disagreement:", and the run goes
// on; otherwise the first one stops it, keeping its input.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/stream.hpp"
#include "support.hpp"
#include "reader_agreement.hpp"
#include "vff/run.hpp"
#include "fuzz_support.hpp"
#include "fuzzed_choices.hpp"

namespace {

namespace fs = std::filesystem;

struct Said {
    std::string out, err;
    int status;
};

// What vff's run wrote on standard output and standard error, and its status.
Said run_vff(const fs::path& scratch, const std::vector<std::string>& arguments)
{
    const fs::path out_path = scratch / "out", err_path = scratch / "err";
    const int out = open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(err_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    fuzz::require(out >= 0 && err >= 0);
    const int status = vff::run(arguments, console::Stream(out, false), console::Stream(err, false));
    close(out);
    close(err);
    fuzz::require(status >= 0 && status <= 2);
    return {fuzz::read_all(out_path), fuzz::read_all(err_path), status};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzedChoices choices(data, size);
    const std::string bytes = test::odd_folder(choices).bytes;
    const fs::path scratch = fuzz::fresh_run_directory("agree-fuzz");
    const std::string folder = (scratch / "F.TV1").string();
    test::write_file(folder, bytes);
    run_vff(scratch, {"-q", "--allow-overlap", "-d", (scratch / "tree").string(), folder});
    const Said names = run_vff(scratch, {"-l", "--names", folder});
    const test::agreement::VffSaid said{folder,
                                        run_vff(scratch, {"-l", "--json", folder}).out,
                                        run_vff(scratch, {"-t", folder}).err,
                                        names.out,
                                        names.status,
                                        test::agreement::tree_of(scratch / "tree")};
    const std::vector<std::string> found = test::agreement::disagreements(bytes, said, {});
    for (const std::string& line : found) std::fprintf(stderr, "disagreement: %s\n", line.c_str());
    if (!found.empty() && std::getenv("MODEL_KEEP_GOING") == nullptr) std::abort();
    return 0;
}
