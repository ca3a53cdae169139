// The process around a mount: arguments, standard streams, exit.

#include "console/console.hpp"
#include "vffmount/serve.hpp"

namespace vffmount {
namespace {

void tell(console::Stream stream, const std::string& text)
{
    try {
        stream.write_text(text);
    } catch (const fileio::Error&) {
        // Nowhere left to say it.
    }
}

std::string cut_directory_text(std::int32_t count, std::uint32_t inside, std::int64_t length)
{
    return "the directory of " + std::to_string(count) + " entries runs past the end of the file (" +
           std::to_string(length) + " bytes): " + std::to_string(inside) + " of them begin inside it and are shown";
}

int mount(const Options& options, console::Stream err)
{
    Report report(err, options.folder);
    try {
        const FolderFile folder(options.folder);
        if (folder.cut_count()) {
            report.say(Severity::warning, {},
                       cut_directory_text(*folder.cut_count(), folder.entries_inside(), folder.status().length));
        }
        const Tree tree(folder.folder(), folder.entries_inside(), folder.status().length, options.names, report);
        Mounted mounted{folder, tree, report};
        return serve(options, mounted);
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
