/*
 * Takes a command line to its exit status: the writing modes hand all operands to write_folder,
 * while list, test and extract open each named folder file in turn. Messages gathers the errors
 * and yields the status. The output directory is part of the Context from the start, so it is
 * there before a folder file is opened. A fileio::Error carries the step that failed, and that
 * step decides whether the loop goes on.
 */
#include "vff/vff.hpp"

#include <optional>

#include "vff/digest.hpp"
#include "vff/modes.hpp"

namespace vff {
namespace {

void run_mode(Context& context, FolderFile& folder)
{
    switch (context.options.mode) {
    case Mode::list: list_folder(context, folder); break;
    case Mode::test: test_folder(context, folder); break;
    case Mode::extract: extract_folder(context, folder); break;
    // These read no folder file in turn: write_folder takes the operands whole.
    case Mode::create:
    case Mode::update: break;
    }
}

void end_mode(Context& context)
{
    if (context.options.mode == Mode::test) end_test(context);
}

bool writes_folder(Mode mode)
{
    return mode == Mode::create || mode == Mode::update;
}

// Empty for a run that puts no files into a directory: another mode, or extraction to a pipe.
std::optional<fileio::Directory> output_directory(const Options& options)
{
    if (options.mode != Mode::extract || options.pipe) return std::nullopt;
    if (!options.directory) return fileio::Directory::current();
    // This step is used here only when options.directory holds a value, which run_options
    // dereferences on seeing the step.
    return fileio::Directory::create(*options.directory, step(Stage::make_directory));
}

int run_options(const Options& options, console::Stream out, console::Stream err)
{
    Messages messages(err, options.color, options.progress, options.verbosity);
    try {
        // A directory that cannot be made throws here, outside the loop, so no operand is tried.
        Context context{options, messages, out, output_directory(options)};
        if (writes_folder(options.mode)) {
            write_folder(context);
            return messages.status();
        }
        for (const std::string& name : options.names) {
            try {
                FolderFile folder(name);
                run_mode(context, folder);
            } catch (const fileio::Error& error) {
                // Without standard output the next name would fail as well, so the loop ends;
                // another failure costs one error and the next name still runs.
                if (static_cast<Stage>(static_cast<std::uint16_t>(error.step)) == Stage::write_standard_output) throw;
                messages.error({shown_argument(name), {}}, failed_stage(error.step) + ": " + error.what());
            }
        }
        end_mode(context);
    } catch (const fileio::Error& error) {
        // Standard output gone, or no directory to extract into: nothing
        // more can be done.
        const std::string place = error.step == step(Stage::make_directory) ? shown_argument(*options.directory) : "";
        messages.error({place, {}}, failed_stage(error.step) + ": " + error.what());
    } catch (const DigestError& error) {
        messages.error({}, error.message);
    }
    return messages.status();
}

}  // namespace

void write_line(Context& context, const std::string& line)
{
    try {
        context.out.write_text(line + "\n");
    } catch (fileio::Error& error) {
        // Marked here because the loop in run_options knows a lost standard output by this step
        // alone.
        error.step = step(Stage::write_standard_output);
        throw;
    }
}

int run(const std::vector<std::string>& arguments, console::Stream out, console::Stream err)
{
    try {
        const auto parsed = parse_options(arguments);
        if (const auto* shown = std::get_if<Shown>(&parsed)) {
            out.write_text(shown->text);
            return success;
        }
        return run_options(std::get<Options>(parsed), out, err);
    } catch (const UsageError& error) {
        err.write_text("vff: " + shown_argument(error.message) + "\nTry 'vff --help' for more information.\n");
        return usage_error;
    }
}

}  // namespace vff
