#include "kelpo.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "fileio/names.hpp"
#include "folder/folder.hpp"

namespace kelpo {
namespace {

using report::ErrorNumber;
using report::Failure;
using report::Statement;

constexpr std::string_view banner = "Tarnvolde Extracter by Quenmarsh";

struct Entry {
    std::string name;
    std::int32_t data_offset;
    std::int32_t data_length;
};

Entry read_entry(fileio::File& folder, std::int32_t number)
{
    using namespace folder::entry;
    folder::FieldBytes<name> name_field;
    folder.read(name_field, folder::entry_field_offset(number, name), Statement::read_name);
    folder::FieldBytes<data_offset> offset_field;
    folder.read(offset_field, folder::entry_field_offset(number, data_offset), Statement::read_data_offset);
    // The length is the four bytes right after the offset.
    folder::FieldBytes<data_length> length_field;
    folder.read_next(length_field, Statement::read_data_length);
    return {folder::decode_name(name_field), folder::decode_int32(offset_field),
            folder::decode_int32(length_field)};
}

// A member's name is a plain file name of the current directory: no drive,
// no directory, nothing hidden.
fileio::File open_output(const fileio::Directory& here, const std::string& name, const fileio::File& folder)
{
    if (name.find_first_of(":\\/") != std::string::npos || name.starts_with('.')) {
        throw Failure{ErrorNumber::bad_file_name, Statement::open_output};
    }
    return fileio::open_for_writing(here, name, folder, Statement::open_output);
}

void extract_members(fileio::File& folder, std::int16_t count, const fileio::Directory& here,
                     const report::Console& console)
{
    for (std::int32_t number = 1; number <= count; ++number) {
        const Entry entry = read_entry(folder, number);
        fileio::File output = open_output(here, entry.name, folder);
        // Byte k of the member lies at data offset + k - 1 in 32-bit arithmetic:
        // a negative offset, or one whose sum passes the bound, fails at the
        // first such byte, with the bytes before it written.
        fileio::copy(folder, entry.data_offset, entry.data_length, output, Statement::read_member_byte,
                     Statement::write_member_byte);
        output.close(Statement::close_output);
        console.line(entry.name + " written");
    }
}

int unpack(const std::string& typed, const std::string& argument, const fileio::Directory& here,
           const report::Console& console)
{
    std::optional<fileio::File> folder = fileio::open_for_reading(here, typed, Statement::open_folder);
    if (!folder || folder->length(Statement::folder_length) == 0) {
        console.line("Can't find " + argument);
        if (folder) folder->close(Statement::close_after_cant_find);
        return refused;
    }
    folder::FieldBytes<folder::header::magic> magic;
    folder->read(magic, folder::header::magic.offset, Statement::read_magic);
    if (!folder::is_magic(magic)) {
        console.line(argument + " is not a Velkrune File Folder file");
        folder->close(Statement::close_after_not_folder);
        return refused;
    }
    folder::FieldBytes<folder::header::entry_count> count;
    folder->read(count, folder::header::entry_count.offset, Statement::read_entry_count);
    extract_members(*folder, folder::decode_int16(count), here, console);
    folder->close(Statement::close_folder);
    return complete;
}

// The argument as typed: leading blanks skipped, cut at the first CR or NUL.
std::string typed_argument(std::string_view command_tail)
{
    const std::size_t start = std::min(command_tail.find_first_not_of(' '), command_tail.size());
    const std::string_view rest = command_tail.substr(start);
    return std::string(rest.substr(0, rest.find_first_of(std::string_view("\r\0", 2))));
}

}  // namespace

int run(std::string_view command_tail, const fileio::Directory& here, const report::Console& console)
{
    console.line(banner);
    const std::string typed = typed_argument(command_tail);
    const std::string argument = fileio::ascii_upper_case(typed);
    if (argument.empty()) {
        console.line("Usage: kelpo [file to extract]");
        console.line("Example: kelpo orvimap.tv1");
        return complete;
    }
    try {
        return unpack(typed, argument, here, console);
    } catch (const Failure& failure) {
        console.report(failure);
        return failed;
    }
}

}  // namespace kelpo
