/*
 * Looks at the sources before anything is planned and settles a length for each. Accepted sources
 * go into three lists of Inputs that share one index: the planned name and length, the request's
 * source, and the spooled copy or null. A refused source adds a notice and the loop goes on, so
 * one call can report several. holds_member_bytes later takes such an index and compares that
 * source with an old member.
 */
#include "writer/inputs.hpp"

#include "file_source/file_source.hpp"
#include "writer/sink.hpp"
#include "writer/write_step.hpp"

namespace writer {
namespace {

// Whether a source's length may not be what it gives.
bool length_says_nothing(const fileio::Found& found, const std::string& path)
{
    // A regular file with a length above 0 is believed. One that says 0 is tried with a read of
    // one byte: if a byte comes, the length was wrong; if none does, the file is empty and is
    // planned with length 0.
    if (!found.regular) return true;
    if (found.length > 0) return false;
    fileio::File file = fileio::open_existing(fileio::Directory::current(), path, tag(WriteStep::open_file));
    std::byte first[1];
    return file.read(first, 0, 0, tag(WriteStep::read_file)) > 0;
}

// Reads the source at `path` to its end, or to one byte past the longest
// member, into a new file in the folder file's directory.
std::unique_ptr<fileio::NewFile> spool(Inputs& inputs, const Location& place, const std::string& path,
                                       std::int64_t& length)
{
    // Opened at the first source that needs it and kept in Inputs, so later spooled sources use
    // the same directory.
    if (!inputs.spool_directory) {
        inputs.spool_directory = std::make_unique<fileio::Directory>(
            fileio::Directory::open(place.directory, tag(WriteStep::open_directory)));
    }
    auto spooled = std::make_unique<fileio::NewFile>(fileio::NewFile::create(*inputs.spool_directory, tag(WriteStep::create_new)));
    fileio::File source = fileio::open_stream(fileio::Directory::current(), path, tag(WriteStep::open_file));
    // The one extra byte tells a source that just fits from one that is too long: a length of
    // max_member_length is accepted, and one more means there was too much, without reading the
    // rest.
    length = spooled->file().append_stream(source, folder::max_member_length + 1, tag(WriteStep::read_file),
                                           tag(WriteStep::write_new));
    return spooled;
}

void look_at_file(const MemberSource& source, std::string named, const Location& place,
                  std::optional<fileio::Identity> output, Inputs& inputs, WriteOutcome& outcome)
{
    const std::string& path = source.path;
    std::vector<Notice>& notices = outcome.notices;
    try {
        const fileio::Found found = fileio::look_at(fileio::Directory::current(), path, tag(WriteStep::open_file));
        if (found.directory) {
            notices.push_back(error(path, "is a directory: name the files in it, as the shell's " + path +
                                              (path.ends_with('/') ? "*" : "/*") + " does"));
            return;
        }
        // Compared by identity, not by path, so another spelling of the folder file's path is
        // caught too.
        if (output && found.identity == *output) {
            notices.push_back(error(path, "is the folder file itself"));
            return;
        }
        std::int64_t length = found.length;
        std::unique_ptr<fileio::NewFile> spooled;
        if (length_says_nothing(found, path)) {
            spooled = spool(inputs, place, path, length);
            // Checked here for spooled sources, whose true length is unknown once reading stops at
            // the limit. The length of a regular file goes to the planner as found.
            if (length > folder::max_member_length) {
                notices.push_back(error(path, "gives more than " + std::to_string(folder::max_member_length) +
                                                  " bytes: a member holds at most " +
                                                  std::to_string(folder::max_member_length) +
                                                  " bytes (its length is a signed 32-bit number)"));
                return;
            }
        }
        // The three lists grow together, after the last refusal and after all the reading that can
        // fail, so that one index means the same source in each.
        inputs.planned.push_back({std::move(named), length});
        inputs.sources.push_back(&source);
        inputs.spooled.push_back(std::move(spooled));
    } catch (const fileio::Error& e) {
        notices.push_back(error(path, doing(e.step) + ": " + e.what()));
        // The outcome has room for one system error, so a later failure replaces an earlier one;
        // the notices keep both.
        outcome.system_error = e.system_error;
    }
}

}  // namespace

Location location_of(const std::string& folder)
{
    const std::string_view name = base_name(folder);
    // The directory is whatever comes before the name, separator included: where the name in "a/b"
    // is "b", the directory is "a/". A bare name leaves it empty.
    return Location{folder.substr(0, folder.size() - name.size()), std::string(name)};
}

Inputs look_at_inputs(const WriteRequest& request, const Location& place, std::optional<fileio::Identity> output,
                      WriteOutcome& outcome)
{
    Inputs inputs;
    // Inputs keeps pointers to the request's sources, so these must outlive it.
    for (const MemberSource& source : request.sources) {
        // A name is judged before its source is opened; a source without one is passed as an empty
        // name.
        if (auto refused = given_name_refusal(source.name.value_or(std::string()))) {
            outcome.notices.push_back(*refused);
        } else if (source.bytes != nullptr) {
            inputs.planned.push_back({source.name.value_or(std::string()), source.bytes->size()});
            inputs.sources.push_back(&source);
            // A null entry, since bytes in memory need no copy; leaving it out would shift the
            // index of the sources after it.
            inputs.spooled.emplace_back();
        } else {
            look_at_file(source, source.name.value_or(source.path), place, output, inputs, outcome);
        }
    }
    return inputs;
}

bool holds_member_bytes(const Inputs& inputs, std::size_t input, fileio::File& folder, const folder::EntryFields& entry)
{
    // Asked only of a source of the member's length: an empty one holds it.
    if (entry.data_length <= 0) return true;
    file_source::FileSource old(folder, tag(WriteStep::read_folder));
    if (folder::Source* given = inputs.sources[input]->bytes) {
        return writer::holds_member_bytes(*given, old, entry, tag(WriteStep::read_file), tag(WriteStep::read_folder));
    }
    // A pipe has already been read to its end, so its bytes can be had from the copy alone. This
    // must be asked before the path is opened again.
    if (fileio::NewFile* spooled = inputs.spooled[input].get()) {
        file_source::FileSource from(spooled->file(), tag(WriteStep::read_file));
        return writer::holds_member_bytes(from, old, entry, tag(WriteStep::read_file), tag(WriteStep::read_folder));
    }
    // Looking at the file kept its length but no open handle, so it is opened anew, and what is
    // compared is what it holds now.
    fileio::File opened =
        fileio::open_existing(fileio::Directory::current(), inputs.sources[input]->path, tag(WriteStep::open_file));
    file_source::FileSource from(opened, tag(WriteStep::read_file));
    return writer::holds_member_bytes(from, old, entry, tag(WriteStep::read_file), tag(WriteStep::read_folder));
}

}  // namespace writer
