/*
 * Picks one of a meaning's two numbers by the operation that failed; a close has no number of its
 * own, so it is derived from the transfer's.
 */
#include "fileio/errors.hpp"

namespace fileio {

report::ErrorNumber number_for(Meaning meaning, Operation operation)
{
    using report::ErrorNumber;
    switch (operation) {
    case Operation::open:
        return meaning.on_open;
    case Operation::transfer:
        return meaning.on_transfer;
    case Operation::close:
        break;
    }
    // A disk_full for transfers thus becomes path_file_access_error at close.
    return meaning.on_transfer == ErrorNumber::permission_denied ? ErrorNumber::permission_denied
                                                                 : ErrorNumber::path_file_access_error;
}

}  // namespace fileio
