// Checks of the arguments a C caller passes, run before an entry point touches anything.
//
// Each check throws mvl::api_exception with a status and a sentence naming the argument by its
// label; the call wrapper turns it into the returned status and the handle's last error. A checked
// string is a view into the caller's memory: valid only as long as the caller's string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "client/api.h"
#include "client/api/api_exception.h"
#include "runtime/names/entry_key.h"
#include "runtime/names/entry_type_names.h"

namespace mvl::api {

inline constexpr std::size_t max_alias_length = 1024;
inline constexpr std::size_t max_query_length = 100000;
inline constexpr std::size_t max_user_name_length = 120;

// Non-null, non-empty and at most max_length characters; never reads past max_length + 1 bytes,
// so a string without a NUL within that bound is "too big".
std::string_view check_string(const char* text, std::string_view label, std::size_t max_length);
// check_string, then refuses an alias beginning with ".." (names the library keeps for itself).
std::string_view check_alias(const char* text, std::string_view label, std::size_t max_length);
// A checked alias of at most 1024 characters as a key: the copied text and its ring id.
entry_key make_entry_key(const char* text, std::string_view label);

// An output parameter: null throws "Got NULL {} output parameter"; otherwise its target is set to
// null first, so that a failing call always leaves null behind.
template <typename T>
void check_output_parameter(T** out, std::string_view label) {
    if (out == nullptr) throw api_exception(MVL_E_INVALID_ARGUMENT, "Got NULL {} output parameter", label);
    *out = nullptr;
}

// A caller's array: null is accepted only with a count of 0.
inline void check_array(const void* array, std::size_t count, std::string_view label) {
    if (array == nullptr && count > 0)
        throw api_exception(MVL_E_INVALID_ARGUMENT, "Got NULL {} with size > 0", label);
}

// The entry-type names, in their significant order: the FIND grammar reads them and printing
// takes the first name of a type, so type 1 prints "INTEGER", never "INT".
using kernel::entry_type_name;
std::span<const entry_type_name> entry_type_names() noexcept;
std::optional<std::uint8_t> entry_type_of(std::string_view name) noexcept;
std::optional<std::string_view> entry_type_name_of(std::uint8_t type) noexcept;

}  // namespace mvl::api
