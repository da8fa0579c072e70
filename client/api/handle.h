// mvl::api::handle: the object behind an mvl_handle_t.
//
// - Its first 32-bit word is the magic: 0x0B141337 from construction on, 0xDEADBEEF once
//   destroyed. is_valid_handle() accepts a pointer only when it is not null and that word holds the
//   live magic; everything else is a foreign pointer (status 0xC200001C).
// - It keeps the last-error record of the wrapped calls made on it (status and "at {}: {}" text,
//   written under its own mutex, so any thread may record) and the tracker of what it handed out.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "client/api.h"
#include "client/api/objects_tracker.h"

namespace mvl::api {

inline constexpr std::uint32_t live_handle_magic = 0x0B141337u;
inline constexpr std::uint32_t dead_handle_magic = 0xDEADBEEFu;

// The first member of every object handed out behind a C handle (handles, batch tables).
class magic_word {
public:
    magic_word() noexcept { store(live_handle_magic); }
    magic_word(const magic_word&) noexcept : magic_word() {}
    magic_word& operator=(const magic_word&) noexcept { return *this; }
    ~magic_word() { store(dead_handle_magic); }

    std::uint32_t value() const noexcept { return value_; }

private:
    // Volatile so the store in the destructor survives: the compiler may otherwise drop a write
    // to an object whose lifetime ends, and a stale pointer would still pass the check.
    void store(std::uint32_t v) noexcept { *static_cast<volatile std::uint32_t*>(&value_) = v; }

    std::uint32_t value_;
};

// True when p is not null and its first 32-bit word holds the live magic.
bool is_valid_handle(const void* p) noexcept;

class handle {
public:
    handle() = default;
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;

    // Records the outcome of a wrapped call: a success or an empty message clears the text;
    // otherwise the text is "at {}: {}" with the thread's call names joined by ".", or the message
    // alone outside any named call. Never throws (a text that cannot be stored is left empty).
    void set_last_error(mvl_error_t status, std::string_view message) noexcept;
    mvl_error_t last_status() const;
    std::string last_message() const;

    objects_tracker& objects() noexcept { return objects_; }

    mvl_handle_t to_c() noexcept { return reinterpret_cast<mvl_handle_t>(this); }
    // The handle behind a C handle, or null when it fails the magic check.
    static handle* from_c(mvl_handle_t h) noexcept;

private:
    magic_word magic_;
    mutable std::mutex last_error_mutex_;
    mvl_error_t last_status_ = MVL_SUCCESS;
    std::string last_message_;
    objects_tracker objects_;
};

// The work of mvl_release: releases the key through the handle's tracker; an invalid handle does
// nothing.
void release_tracked(mvl_handle_t h, const void* key);

}  // namespace mvl::api
