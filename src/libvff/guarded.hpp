#pragma once
// Where the C interface meets the layers: every call runs guarded, so that
// what the layers below throw becomes a vff_error and nothing crosses into C.

#include <cstdint>
#include <new>
#include <system_error>
#include <type_traits>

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

// A call returns its vff_error, or a Failure where it has a system error of
// its own to tell.
template <class Call>
vff_error guarded(std::int32_t* system_error, Call call)
{
    Failure failure{VFF_OK};
    try {
        if constexpr (std::is_same_v<decltype(call()), Failure>) {
            failure = call();
        } else {
            failure.error = call();
        }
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

}  // namespace libvff
