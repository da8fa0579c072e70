// Status codes inside the library: their messages and the failure test.
//
// - status_message() gives the fixed sentence of a code: an exact match in the code table, else
//   the fallback of the code's origin. Texts are static; any thread, any time.
// - A code is a failure exactly when its severity bits are set; origin-B codes of severity 0
//   report outcomes and must not be compared with 0 to decide failure.
#pragma once

#include <cstdint>

#include "client/api.h"

namespace mvl::api {

inline constexpr std::uint32_t origin_local = MVL_ORIGIN_LOCAL_SYSTEM;
inline constexpr std::uint32_t origin_remote = MVL_ORIGIN_REMOTE_SYSTEM;

constexpr bool is_failure(mvl_error_t status) noexcept {
    return MVL_FAILED(status);
}
constexpr std::uint32_t origin_of(mvl_error_t status) noexcept {
    return MVL_ORIGIN(status);
}

const char* status_message(mvl_error_t status) noexcept;

}  // namespace mvl::api
