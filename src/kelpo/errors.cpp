#include "kelpo/errors.hpp"

namespace kelpo {
namespace {

constexpr Meaning unknown_error{ErrorNumber::path_file_access_error, ErrorNumber::path_file_access_error};

Meaning meaning_of(unsigned long system_error)
{
    for (const SystemErrorMeaning& row : system_error_meanings()) {
        if (row.system_error == system_error) return row.meaning;
    }
    return unknown_error;
}

}  // namespace

ErrorNumber error_number(unsigned long system_error, Operation operation)
{
    const Meaning meaning = meaning_of(system_error);
    switch (operation) {
    case Operation::open:
        return meaning.on_open;
    case Operation::transfer:
        return meaning.on_transfer;
    case Operation::close:
        break;
    }
    return meaning.on_transfer == ErrorNumber::permission_denied ? ErrorNumber::permission_denied
                                                                 : ErrorNumber::path_file_access_error;
}

Failure failure_of(const fileio::Error& error)
{
    return {error_number(error.system_error, error.operation), steps::as<Statement>(error.step)};
}

}  // namespace kelpo
