/*
 * Parses the command line, drives one mode over the operands and returns the exit status that
 * Messages has gathered. Lines collect in context.pending and leave through flush_output, which
 * marks a failure with Stage::write_standard_output; run_options needs that mark to tell a lost
 * standard output from trouble with one folder file. For extraction the same context holds the
 * output directory, made at the first real folder file and put in place after the last.
 */
#include "vff/run.hpp"

#include <optional>

#include "console/console.hpp"
#include "fileio/fileio.hpp"
#include "vff/digest.hpp"
#include "vff/habits.hpp"
#include "vff/modes.hpp"

namespace vff {
namespace {

// Pending text is written once it reaches this size, so that a long listing costs few writes.
constexpr std::size_t output_block = 64 * 1024;

void run_mode(Context& context, FolderFile& folder)
{
    switch (context.options.mode) {
    case Mode::list: list_folder(context, folder); break;
    case Mode::test: test_folder(context, folder); break;
    case Mode::extract: extract_folder(context, folder); break;
    // These read no folder file in turn: write_folder takes the operands whole.
    case Mode::create:
    case Mode::update:
    case Mode::add:
    case Mode::remove:
    case Mode::rename:
    case Mode::compact: break;
    }
}

void end_mode(Context& context)
{
    if (context.options.mode == Mode::test) end_test(context);
}

bool writes_folder(Mode mode)
{
    // Named by exclusion: a mode added to the enum counts as a writing one until it is listed
    // here.
    return mode != Mode::list && mode != Mode::test && mode != Mode::extract;
}

// As cmp and diff exit: 0 the same, 1 they differ, 2 an error; a warning
// changes nothing.
int compare_status(Context& context)
{
    const bool differ = compare_folders(context);
    // Flushed before the status is settled, so that a failed write throws to run_options and is
    // told as an error, not returned as a difference.
    flush_output(context);
    if (context.messages.status() == failure) return failure;
    return differ ? done_with_warnings : success;
}

// The output directory is made for the first folder file read, so that a
// run with none to extract leaves nothing behind.
void make_output_directory_for(Context& context, const FolderFile& folder)
{
    const Options& options = context.options;
    // An operand that is no folder makes nothing, and the next one may still make the directory;
    // once context.output is set, later ones share it.
    if (options.mode != Mode::extract || options.pipe || context.output || !folder.survey().is_folder) return;
    context.output.emplace(
        fileio::OutputDirectory::create(options.directory.value_or(""), steps::tag(Stage::make_directory)));
    context.directory = &context.output->directory();
}

// A new -d DIR, filled beside it under a hidden name, takes its name once,
// whatever was extracted; where DIR was made meanwhile, the hidden one stays.
void put_output_in_place(Context& context)
{
    if (!context.output) return;
    const std::string hidden = context.output->hidden_path();
    try {
        context.output->put_in_place(steps::tag(Stage::make_directory));
    } catch (const fileio::Error& error) {
        context.messages.error({shown_argument(*context.options.directory), {}},
                               "cannot put the new directory in place: " + error.what() + "; what was extracted is in " +
                                   shown_argument(hidden));
    }
}

int run_options(const Options& options, console::Stream out, console::Stream err)
{
    Messages messages(err, options.color, options.progress, options.verbosity);
    try {
        // Declared inside the try, so that unwinding destroys it, and writes its pending lines,
        // before a handler below tells the error.
        Context context{options, messages, out, std::nullopt};
        if (options.compare) return compare_status(context);
        if (writes_folder(options.mode)) {
            write_folder(context);
            return messages.status();
        }
        for (const std::string& name : options.names) {
            try {
                FolderFile folder(name);
                make_output_directory_for(context, folder);
                run_mode(context, folder);
            } catch (const fileio::Error& error) {
                // The stage decides how far a failure reaches. Standard output gone or no output
                // directory would stop the next name too, so those go to the outer handler; if the
                // second of three folder files cannot be read, that costs one error and the third
                // is still worked on.
                const Stage stage = steps::as<Stage>(error.step);
                if (stage == Stage::write_standard_output || stage == Stage::make_directory) throw;
                messages.error({shown_argument(name), {}}, failed_stage(error.step) + ": " + error.what());
            }
        }
        end_mode(context);
        // Before the flush, which can throw: what was extracted has its final name by the time the
        // last text is written.
        put_output_in_place(context);
        flush_output(context);
    } catch (const fileio::Error& error) {
        // Standard output gone, or no directory to extract into: nothing
        // more can be done.
        const std::string place = error.step == steps::tag(Stage::make_directory) ? shown_argument(*options.directory) : "";
        messages.error({place, {}}, failed_stage(error.step) + ": " + error.what());
    } catch (const DigestError& error) {
        messages.error({}, error.message);
    }
    return messages.status();
}

}  // namespace

void set_up_process()
{
    console::set_up_process();
    fileio::remove_new_files_when_interrupted();
}

// Lines still pending after an exception or an early return go out here. A destructor must not
// throw, so a write that fails is dropped.
Context::~Context()
{
    try {
        if (!pending.empty()) out.write_text(pending);
    } catch (const fileio::Error&) {
    }
}

void write_line(Context& context, const std::string& line, char end)
{
    context.pending += line;
    context.pending += end;
    // A terminal sees each line at once; a file or pipe gets whole blocks.
    if (context.out.terminal() || context.pending.size() >= output_block) flush_output(context);
}

// Unlike write_line, this waits for a full block on a terminal too, so a short text shows only
// with the next line or flush.
void write_text(Context& context, std::string_view text)
{
    context.pending += text;
    if (context.pending.size() >= output_block) flush_output(context);
}

void flush_output(Context& context)
{
    if (context.out.terminal()) context.messages.hide_progress();
    try {
        context.out.write_text(context.pending);
    } catch (fileio::Error& error) {
        // Emptied on failure as well, or the destructor of Context would try the same text again
        // during unwinding.
        context.pending.clear();
        // The error is caught by non-const reference, so the bare throw passes on the same object
        // with this step in it.
        error.step = steps::tag(Stage::write_standard_output);
        throw;
    }
    context.pending.clear();
}

int run(const std::vector<std::string>& arguments, console::Stream out, console::Stream err)
{
    std::variant<Options, Shown> parsed;
    try {
        parsed = parse_options(arguments);
        // Checked within the same try, so that a UsageError about the operands is told just like
        // one from the parser.
        if (const auto* options = std::get_if<Options>(&parsed)) check_operands(*options);
    } catch (const UsageError& error) {
        const std::string instead = error.instead.empty() ? "" : "vff: " + error.instead + "\n";
        Messages::tell_quietly(err, "vff: " + shown_argument(error.message) + "\n" + instead +
                                        "Try 'vff --help' for more information.\n");
        return failure;
    }
    if (const auto* shown = std::get_if<Shown>(&parsed)) {
        // No Context exists yet and flush_output is not used, so the handler names the standard
        // output stage itself.
        try {
            out.write_text(shown->text);
        } catch (const fileio::Error& error) {
            Messages::tell_quietly(
                err, "vff: " + failed_stage(steps::tag(Stage::write_standard_output)) + ": " + error.what() + "\n");
            return failure;
        }
        return success;
    }
    return run_options(std::get<Options>(parsed), out, err);
}

}  // namespace vff
