/*
 * Makes both forms of a member's file name from one string, lower-cased first if asked, so that
 * the two agree in case.
 */
#include "survey/output_name.hpp"

#include "text/cp437.hpp"

namespace survey {

OutputName output_name(const folder::FileName& file, bool lowercase, bool raw)
{
    const std::string bytes = lowercase ? folder::ascii_lower_case(file.name) : file.name;
    const std::string text = text::from_cp437(bytes);
    const bool keep_bytes = raw && folder::this_platform != folder::Platform::windows;
    return {keep_bytes ? bytes : text, text};
}

}  // namespace survey
