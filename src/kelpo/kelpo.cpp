#include "kelpo/kelpo.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "file_source/file_source.hpp"
#include "fileio/dos_open.hpp"
#include "folder/names.hpp"
#include "folder/reader.hpp"
#include "kelpo/report.hpp"
#include "kelpo/system_names.hpp"

namespace kelpo {
namespace {

constexpr std::string_view banner = "Tarnvolde Extracter by Quenmarsh";

constexpr folder::EntrySteps entry_steps{steps::tag(Statement::read_name), steps::tag(Statement::read_data_offset),
                                         steps::tag(Statement::read_data_length)};

// A member's name is a plain file name of the current directory: no drive,
// no directory, nothing hidden, nothing DOS would refuse.
fileio::File open_output(const fileio::Directory& here, const std::string& name, fileio::Identity folder)
{
    const folder::FileName file = folder::file_name(name);
    if (file.refused) {
        throw Failure{*file.refused == folder::NameRule::empty ? ErrorNumber::bad_file_name_or_number
                                                               : ErrorNumber::bad_file_name,
                      Statement::open_output};
    }
    return fileio::open_for_writing(here, system_name(file.name), steps::tag(Statement::open_output), folder);
}

void extract_members(folder::Reader& reader, fileio::File& folder, std::int16_t count,
                     const fileio::Directory& here, const console::Console& console)
{
    for (std::int32_t number = 1; number <= count; ++number) {
        const folder::Entry entry = reader.entry_fields(number, entry_steps);
        fileio::File output = open_output(here, std::string(entry.name()), folder.identity());
        // Byte k of the member lies at data offset + k - 1 in 32-bit arithmetic:
        // a negative offset, or one whose sum passes the bound, fails at the
        // first such byte, with the bytes before it written.
        output.copy_from(folder, entry.data_offset, entry.data_length, folder::max_offset,
                         steps::tag(Statement::read_member_byte), steps::tag(Statement::write_member_byte));
        output.close(steps::tag(Statement::close_output));
        console.line(std::string(entry.name()) + " written");
    }
}

int unpack(const std::string& typed, const std::string& argument, const fileio::Directory& here,
           const console::Console& console)
{
    if (typed.find_first_of("*?") != std::string::npos) throw Failure{ErrorNumber::bad_file_name, Statement::open_folder};
    std::optional<fileio::File> folder =
        fileio::open_for_reading(here, system_name(typed), steps::tag(Statement::open_folder));
    if (!folder || folder->length(steps::tag(Statement::folder_length)) == 0) {
        console.line("Can't find " + argument);
        if (folder) folder->close(steps::tag(Statement::close_after_cant_find));
        return refused;
    }
    file_source::FileSource source(*folder, steps::tag(Statement::folder_length));
    folder::Reader reader(source);
    if (!reader.has_magic(steps::tag(Statement::read_magic))) {
        console.line(argument + " is not a Velkrune File Folder file");
        folder->close(steps::tag(Statement::close_after_not_folder));
        return refused;
    }
    const std::int16_t count = reader.entry_count(steps::tag(Statement::read_entry_count));
    extract_members(reader, *folder, count, here, console);
    folder->close(steps::tag(Statement::close_folder));
    return complete;
}

// The argument as typed: leading blanks skipped, cut at the first CR or NUL.
std::string typed_argument(std::string_view command_tail)
{
    const std::size_t start = std::min(command_tail.find_first_not_of(' '), command_tail.size());
    const std::string_view rest = command_tail.substr(start);
    return std::string(rest.substr(0, rest.find_first_of(std::string_view("\r\0", 2))));
}

void report(const console::Console& console, const Failure& failure)
{
    console.write_raw(report_text(failure));
    if (console.keyboard()) console.wait_for_key("\r\nHit any key to return to system");
}

}  // namespace

int run(std::string_view command_tail, const fileio::Directory& here, const console::Console& console)
{
    console.line(banner);
    const std::string typed = typed_argument(command_tail);
    const std::string argument = folder::ascii_upper_case(typed);
    if (argument.empty()) {
        console.line("Usage: kelpo [file to extract]");
        console.line("Example: kelpo orvimap.tv1");
        return complete;
    }
    try {
        return unpack(typed, argument, here, console);
    } catch (const Failure& failure) {
        report(console, failure);
    } catch (const fileio::Error& error) {
        report(console, failure_of(error));
    }
    return failed;
}

}  // namespace kelpo
