/*
 * Rejects unusable file names by throwing, and upper-cases text without regard to locale.
 */
#include "fileio/names.hpp"

namespace fileio {

void check_name(std::string_view name, report::Statement where)
{
    using report::ErrorNumber;
    if (name.empty()) throw report::Failure{ErrorNumber::bad_file_name_or_number, where};
    if (name.find_first_of("*?") != std::string_view::npos) {
        throw report::Failure{ErrorNumber::bad_file_name, where};
    }
}

std::string ascii_upper_case(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper) {
        // Other bytes, UTF-8 sequences included, stay as they are: "é1b" becomes "é1B".
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

}  // namespace fileio
