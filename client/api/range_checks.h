// Checks shared by the C calls on time-series columns, and the call shape they all run in.
//
// - check_ranges(): ranges in order; the first whose begin is after its end (seconds, then
//   nanoseconds, signed) throws 0xC2000018 "The {} range is invalid ({}, {})" with its English
//   ordinal and both ends in ISO form. Equal ends are valid.
// - column_name_view(): a column name as the requests carry it, its length counting one NUL; an
//   empty name is a null pointer and 1.
// - cluster_call(): the handle test, the wrapper under the call's name and both retry policies
//   around the body; plain_call(): the same without retries.
#pragma once

#include <cstddef>
#include <string_view>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/invoke.h"
#include "client/api/retry_policy.h"

namespace mvl::api {

void check_ranges(const mvl_ts_range* ranges, std::size_t count);

// Each range's begin strictly before its end.
bool ranges_strictly_ordered(const mvl_ts_range* ranges, std::size_t count) noexcept;

struct column_view {
    const char* data = nullptr;
    std::size_t length = 1;
};
column_view column_name_view(std::string_view name) noexcept;

template <class Body>
mvl_error_t cluster_call(std::string_view name, mvl_handle_t c_handle, Body&& body) noexcept {
    return invoke_with_handle(name, c_handle, [&]() -> mvl_error_t {
        handle& h = *handle::from_c(c_handle);
        return run_with_retry(handle_retry_environment(h), [&] { return attempt_outcome{body(h)}; });
    });
}

template <class Body>
mvl_error_t plain_call(std::string_view name, mvl_handle_t c_handle, Body&& body) noexcept {
    return invoke_with_handle(name, c_handle,
                              [&]() -> mvl_error_t { return body(*handle::from_c(c_handle)); });
}

// An output count: null throws "Got NULL {} output parameter", otherwise it is set to 0.
template <class T>
void check_output_count(T* out, std::string_view label) {
    if (out == nullptr) throw api_exception(MVL_E_INVALID_ARGUMENT, "Got NULL {} output parameter", label);
    *out = 0;
}

// An array that must hold at least one element.
inline void check_not_empty(const void* array, std::size_t count, std::string_view label) {
    if (array == nullptr || count == 0) throw api_exception(MVL_E_INVALID_ARGUMENT, "Got zero {}", label);
}

}  // namespace mvl::api
