// mvl::api::invoke: the wrapper around every C entry point's body.
//
// It names the call on the thread's call-name stack, runs the body and turns every outcome into
// one status: a returned or thrown mvl_error_t (its fixed message), mvl::api_exception (its
// text), std::bad_alloc (0xE3000003), an error-code exception (its code translated as a local
// failure), any other standard exception (0xE3000002 with its text) and anything else
// (0xE3000002, "got unknown exception"). A failed login's sentence names the security settings
// the handle lacks, if any (handle::login_failure_message). With a handle the status and its
// message become the handle's last error, except for a body that returns a recorded_status: the
// record it already wrote for that status (a text more telling than the fixed one) is left as it
// is. Nothing ever leaves it.
//
// invoke_with_handle puts the handle check before it: an invalid handle returns 0xC200001C and
// records nothing.
#pragma once

#include <boost/system/system_error.hpp>
#include <new>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "client/api.h"
#include "client/api/api_exception.h"
#include "client/api/call_name_scope.h"
#include "client/api/handle.h"
#include "client/api/status.h"
#include "client/api/translate_error.h"

namespace mvl::api {

// What a body returns when the handle's last error already holds its status with the body's own
// text; `recorded` false: record the status with its fixed message, as for a plain status.
struct recorded_status {
    mvl_error_t status = MVL_SUCCESS;
    bool recorded = false;
};

namespace detail {
inline mvl_error_t record(handle* h, mvl_error_t status, std::string_view message) noexcept {
    if (h != nullptr) h->set_last_error(status, message);
    return status;
}
// A status without a text of its own: its fixed sentence, but a failed login names the security
// settings the handle lacks.
inline mvl_error_t record(handle* h, mvl_error_t status) noexcept {
    if (h != nullptr && status == MVL_E_LOGIN_FAILED) {
        try {
            return record(h, status, h->login_failure_message());
        } catch (...) {
            // No memory for the sentence: the fixed one says enough.
        }
    }
    return record(h, status, status_message(status));
}
}  // namespace detail

template <typename Body>
mvl_error_t invoke(std::string_view name, handle* h, Body&& body) noexcept {
    try {
        const call_name_scope scope(name);
        try {
            const auto outcome = body();
            if constexpr (std::is_same_v<std::decay_t<decltype(outcome)>, recorded_status>) {
                if (outcome.recorded) return outcome.status;
                return detail::record(h, outcome.status);
            } else {
                return detail::record(h, outcome);
            }
        } catch (mvl_error_t status) {
            return detail::record(h, status);
        } catch (const api_exception& e) {
            return detail::record(h, e.status(), e.what());
        } catch (const std::bad_alloc&) {
            return detail::record(h, MVL_E_NO_MEMORY_LOCAL, status_message(MVL_E_NO_MEMORY_LOCAL));
        } catch (const boost::system::system_error& e) {
            return detail::record(h, translate_error(e.code(), MVL_ORIGIN_LOCAL_SYSTEM), e.what());
        } catch (const std::system_error& e) {
            return detail::record(h, translate_error(e.code(), MVL_ORIGIN_LOCAL_SYSTEM), e.what());
        } catch (const std::exception& e) {
            return detail::record(h, MVL_E_INTERNAL_LOCAL, e.what());
        } catch (...) {
            return detail::record(h, MVL_E_INTERNAL_LOCAL, "got unknown exception");
        }
    } catch (...) {
        // Only pushing the call name can get here (no memory for the name stack).
        return detail::record(h, MVL_E_NO_MEMORY_LOCAL, status_message(MVL_E_NO_MEMORY_LOCAL));
    }
}

template <typename Body>
mvl_error_t invoke(std::string_view name, Body&& body) noexcept {
    return invoke(name, static_cast<handle*>(nullptr), std::forward<Body>(body));
}

// An entry point that takes a handle: the handle check first (a null or foreign handle returns
// 0xC200001C, runs nothing and records nothing), then the body inside the wrapper, recording on
// that handle.
template <typename Body>
mvl_error_t invoke_with_handle(std::string_view name, mvl_handle_t h, Body&& body) noexcept {
    handle* object = handle::from_c(h);
    if (object == nullptr) return MVL_E_INVALID_HANDLE;
    return invoke(name, object, std::forward<Body>(body));
}

}  // namespace mvl::api
