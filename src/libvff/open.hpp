#pragma once
// What the vff_ calls share, here so that vff_open_path, the one call that
// opens a file by its path, lives in a file of its own.

#include <cstdint>
#include <memory>
#include <new>
#include <system_error>

#include "fileio/fileio.hpp"
#include "folder/reader.hpp"
#include "libvff/callback_source.hpp"
#include "vff.h"

namespace libvff {

// What failed, as the C caller sees it.
struct Failure {
    vff_error error;
    std::int32_t system_error = 0;
};

// Runs `call`, and turns what the layers below throw into the C caller's
// error, with the system's or the callback's code beside it.
template <class Call>
vff_error guarded(std::int32_t* system_error, Call call)
{
    Failure failure{VFF_OK};
    try {
        failure.error = call();
    } catch (const fileio::Error& e) {
        failure = {VFF_ERROR_SYSTEM, static_cast<std::int32_t>(e.system_error)};
    } catch (const libvff::InputError& e) {
        failure = {VFF_ERROR_INPUT, e.code};
    } catch (const folder::OutOfRange&) {
        failure = {VFF_ERROR_OFFSET_BOUND};
    } catch (const std::bad_alloc&) {
        failure = {VFF_ERROR_NO_MEMORY};
    } catch (const std::system_error& e) {
        failure = {VFF_ERROR_SYSTEM, e.code().value()};
    } catch (...) {
        // A C++ caller's callback threw something of its own.
        failure = {VFF_ERROR_INPUT};
    }
    if (system_error != nullptr) *system_error = failure.system_error;
    return failure.error;
}

// Reads the directory from `source` into a new vff_folder, which keeps the
// source.
vff_error open_over(std::unique_ptr<folder::Source> source, vff_folder** out);

}  // namespace libvff
