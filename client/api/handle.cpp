#include "client/api/handle.h"

#include <fmt/format.h>

#include <cstring>

#include "client/api/call_name_scope.h"

namespace mvl::api {

bool is_valid_handle(const void* p) noexcept {
    if (p == nullptr) return false;
    std::uint32_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word == live_handle_magic;
}

handle* handle::from_c(mvl_handle_t h) noexcept {
    return is_valid_handle(h) ? reinterpret_cast<handle*>(h) : nullptr;
}

void handle::set_last_error(mvl_error_t status, std::string_view message) noexcept {
    const std::lock_guard lock(last_error_mutex_);
    last_status_ = status;
    try {
        if (status == MVL_SUCCESS || message.empty()) {
            last_message_.clear();
            return;
        }
        const auto& names = thread_call_names();
        if (names.entries.empty()) {
            last_message_.assign(message);
        } else {
            last_message_ = fmt::format("at {}: {}", names.joined(), message);
        }
    } catch (...) {
        last_message_.clear();
    }
}

mvl_error_t handle::last_status() const {
    const std::lock_guard lock(last_error_mutex_);
    return last_status_;
}

std::string handle::last_message() const {
    const std::lock_guard lock(last_error_mutex_);
    return last_message_;
}

void release_tracked(mvl_handle_t h, const void* key) {
    if (handle* object = handle::from_c(h)) object->objects().release(key);
}

}  // namespace mvl::api

extern "C" MVL_API void mvl_release(mvl_handle_t h, const void* buffer) {
    try {
        mvl::api::release_tracked(h, buffer);
    } catch (...) {
        // Nothing may leave the C interface; release has no status to report.
    }
}
