// The report's tables: the message of each error number, the location of
// each statement.

#include <array>
#include <cstdio>

#include "kelpo/report.hpp"

namespace kelpo {
namespace {

struct Message {
    ErrorNumber number;
    std::string_view text;
};

constexpr std::array messages{
    Message{ErrorNumber::out_of_memory, "Out of memory"},
    Message{ErrorNumber::device_timeout, "Device timeout"},
    Message{ErrorNumber::device_fault, "Device fault"},
    Message{ErrorNumber::bad_file_name_or_number, "Bad file name or number"},
    Message{ErrorNumber::device_io_error, "Device I/O error"},
    Message{ErrorNumber::disk_full, "Disk full"},
    Message{ErrorNumber::bad_record_number, "Bad record number"},
    Message{ErrorNumber::bad_file_name, "Bad file name"},
    Message{ErrorNumber::too_many_files, "Too many files"},
    Message{ErrorNumber::device_unavailable, "Device unavailable"},
    Message{ErrorNumber::permission_denied, "Permission denied"},
    Message{ErrorNumber::disk_not_ready, "Disk not ready"},
    Message{ErrorNumber::disk_media_error, "Disk-media error"},
    Message{ErrorNumber::path_file_access_error, "Path/File access error"},
    Message{ErrorNumber::path_not_found, "Path not found"},
};

// Where the tool's code was loaded on the machine it was made for. Nothing is
// loaded at a segment here, so one value stands for it on every run.
constexpr std::string_view load_segment = "0ABC";

// The module name field is eight characters: the name and three blanks.
constexpr std::string_view module_field = "KELPO   ";

}  // namespace

std::string_view message_text(ErrorNumber number)
{
    for (const Message& message : messages) {
        if (message.number == number) return message.text;
    }
    return "Unprintable error";
}

std::string location_text(Statement where)
{
    char group[5];
    std::snprintf(group, sizeof group, "%04X", static_cast<unsigned>(where));
    std::string text(load_segment);
    text += ':';
    text += group;
    return text;
}

std::string report_text(const Failure& failure)
{
    std::string text = "\r\n";
    text += message_text(failure.number);
    text += " in module ";
    text += module_field;
    text += " at address ";
    text += location_text(failure.where);
    text += "\r\n";
    return text;
}

}  // namespace kelpo
