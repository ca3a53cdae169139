#pragma once
// The one way a run fails: an error number and the statement that failed,
// raised where a name rule says no, or made from the file layer's error, and
// caught once, at the end of the run, where the report shows it.

#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/fileio.hpp"

namespace kelpo {

// The error numbers the tool raises; the report shows their texts, never the
// numbers themselves.
enum class ErrorNumber : std::uint8_t {
    out_of_memory = 7,
    device_timeout = 24,
    device_fault = 25,
    bad_file_name_or_number = 52,
    device_io_error = 57,
    disk_full = 61,
    bad_record_number = 63,
    bad_file_name = 64,
    too_many_files = 67,
    device_unavailable = 68,
    permission_denied = 70,
    disk_not_ready = 71,
    disk_media_error = 72,
    path_file_access_error = 75,
    path_not_found = 76,
};

// The failing statement, as the second group of the report's location.
enum class Statement : std::uint16_t {
    open_folder = 0x007B,
    folder_length = 0x0084,
    close_after_cant_find = 0x00B4,
    read_magic = 0x00D8,
    close_after_not_folder = 0x0114,
    read_entry_count = 0x0133,
    read_name = 0x016A,
    read_data_offset = 0x020F,
    read_data_length = 0x0223,
    open_output = 0x0238,
    read_member_byte = 0x0271,
    write_member_byte = 0x0285,
    close_output = 0x02BD,
    close_folder = 0x02E5,
};

struct Failure {
    ErrorNumber number;
    Statement where;
};

// The failure a refusal of the file layer stands for.
Failure failure_of(const fileio::Error& error);

// "Unprintable error" for a number that has no text of its own.
std::string_view message_text(ErrorNumber number);

// "SSSS:LLLL": a fixed first group (there is no load segment here) and the
// failing statement.
std::string location_text(Statement where);

// CR LF, the message, the module and the location, CR LF.
std::string report_text(const Failure& failure);

}  // namespace kelpo
