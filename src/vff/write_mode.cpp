// -c and -u on the command line: the request from the options, and what
// came of it told as every mode tells it.

#include "vff/modes.hpp"
#include "writer/write.hpp"

namespace vff {
namespace {

class Bar final : public writer::Progress {
public:
    explicit Bar(Messages& messages) : messages_(messages) {}
    void start(std::int64_t bytes, std::int64_t members) override { messages_.start_progress(bytes, members); }
    void advance(std::int64_t bytes, std::int64_t members) override { messages_.advance_progress(bytes, members); }
    void end() override { messages_.end_progress(); }

private:
    Messages& messages_;
};

std::string member_line(const Context& context, const writer::Placed& member)
{
    std::string line = shown_member(member.name, member.number);
    if (context.options.verbosity != Verbosity::verbose) return line;
    line += ": " + std::to_string(member.data_length) + " bytes at offset " + std::to_string(member.data_offset);
    if (context.options.mode == Mode::update) line += member.appended ? ", appended" : ", in its old place";
    return line + ", from " + shown_argument(context.options.names[member.input + 1]);
}

}  // namespace

void write_folder(Context& context)
{
    const Options& options = context.options;
    Bar bar(context.messages);
    const writer::WriteRequest request{options.names.front(),
                               {options.names.begin() + 1, options.names.end()},
                               options.uppercase,
                               options.no_overwrite,
                               &bar};
    const bool creating = options.mode == Mode::create;
    const writer::WriteOutcome outcome = creating ? writer::create_folder(request) : writer::update_folder(request);
    const std::string folder = shown_argument(request.folder);
    for (const writer::Notice& notice : outcome.notices) {
        const Place place{folder, shown_argument(notice.source)};
        if (notice.level == writer::Notice::Level::error) {
            context.messages.error(place, notice.text);
        } else {
            context.messages.warning(place, notice.text);
        }
    }
    if (!outcome.written || options.verbosity == Verbosity::quiet) return;
    for (const writer::Placed& member : outcome.members) write_line(context, member_line(context, member));
    const std::size_t count = outcome.members.size();
    write_line(context, folder + ": " + std::to_string(count) + (count == 1 ? " member " : " members ") +
                            (creating ? "stored, " : "replaced, ") + std::to_string(outcome.length) + " bytes written");
}

}  // namespace vff
