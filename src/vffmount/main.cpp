// The process around a mount: arguments, standard streams, exit.

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "console/console.hpp"
#include "vffmount/refusals.hpp"
#include "vffmount/serve.hpp"

namespace vffmount {
namespace {

// For what is said before a Report exists, such as a usage error: a stream that refuses the text
// changes nothing, and the caller still returns its own exit status.
void tell(console::Stream stream, const std::string& text)
{
    try {
        stream.write_text(text);
    } catch (const fileio::Error&) {
        // Nowhere left to say it.
    }
}

int mount(const Options& options, console::Stream err)
{
    Report report(err, options.folder);
    const int status_pipe = options.foreground ? -1 : leave_for_background(report);
    // In the foreground -1 only means that there is no pipe, so a negative value counts as a
    // failure on the way to the background alone.
    if (!options.foreground && status_pipe < 0) return failure;
    try {
        // The mount point is looked at while the folder file is read: the
        // two wait for the system in turns, and start-up is their sum else.
        std::future<std::optional<std::string>> point_refusal =
            std::async(std::launch::async | std::launch::deferred, mount_point_refusal, options.mountpoint, options.nonempty);
        // If this throws, leaving the block destroys the future, which waits for a look already
        // running on its own thread; the folder file's error is then the one told, and the mount
        // point's refusal is dropped.
        const FolderFile folder(options.folder);
        const Tree tree(folder.folder(), options.names, report);
        // Holds references to folder, tree and report, so all three must outlive it; being
        // declared before it, they are destroyed after it.
        Mounted mounted{.folder = folder,
                        .tree = tree,
                        .report = report,
                        .allow_other = options.allow_other,
                        .absolute_path = std::filesystem::absolute(options.folder).lexically_normal().string()};
        // get() waits for the look at the mount point, or runs it here if it was deferred.
        return serve(options, mounted, point_refusal.get(), status_pipe);
    } catch (const OpenError& error) {
        report.say(Severity::error, {}, error.text);
        return failure;
    }
}

int run(const std::vector<std::string>& arguments, console::Stream out, console::Stream err)
{
    std::variant<Options, Shown> parsed;
    try {
        parsed = parse_options(arguments);
    } catch (const UsageError& error) {
        tell(err, "vffmount: " + console::printable_text(error.message) +
                      "\nTry 'vffmount --help' for more information.\n");
        return failure;
    }
    if (const auto* shown = std::get_if<Shown>(&parsed)) {
        tell(out, shown->text);
        return success;
    }
    return mount(std::get<Options>(parsed), err);
}

}  // namespace
}  // namespace vffmount

int main(int argc, char** argv)
{
    console::set_up_process();
    return vffmount::run(std::vector<std::string>(argv + 1, argv + argc), console::Stream::standard_output(),
                         console::Stream::standard_error());
}
