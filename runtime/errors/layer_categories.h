// The category of each library layer, with the codes it defines. Message texts are fixed: they
// reach users through status messages and logs. Only the low byte of a value selects a text.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>

#include "runtime/errors/category_registry.h"

// One struct per layer, with exactly one object per process, reached through its accessor.
#define MVL_LAYER_CATEGORY(ns, category_class, accessor)                 \
    namespace ns {                                                       \
    struct category_class final : mvl::util::identified_error_category { \
        category_class() noexcept;                                       \
        const char* name() const noexcept override;                      \
        using identified_error_category::message;                        \
        std::string message(int value) const override;                   \
    };                                                                   \
    const category_class& accessor() noexcept;                           \
    }

// Each use needs a matching MVL_LAYER_ACCESSOR in the source file with the same namespace, class
// and accessor, or the program does not link. The using-declaration in the struct keeps the base's
// other message() overloads visible, which the override would otherwise hide.
MVL_LAYER_CATEGORY(mvl::network, network_error_category, network_category)
MVL_LAYER_CATEGORY(mvl::chord, chord_error_category, chord_category)
MVL_LAYER_CATEGORY(mvl::kernel, kernel_error_category, kernel_category)
MVL_LAYER_CATEGORY(mvl::persistence, persistence_error_category, persistence_category)
MVL_LAYER_CATEGORY(mvl::protocol, protocol_error_category, protocol_category)
MVL_LAYER_CATEGORY(mvl::serialization, serialization_error_category, serialization_category)
MVL_LAYER_CATEGORY(mvl::client, client_error_category, client_category)
MVL_LAYER_CATEGORY(mvl::crypto, crypto_error_category, crypto_category)
MVL_LAYER_CATEGORY(mvl::query, query_error_category, query_category)

#undef MVL_LAYER_CATEGORY

namespace mvl::network {
// Starts at 1 because 0 stands for success in an error_code. The values select texts by position,
// so reset, 2, gets the second network text; add new enumerators at the end, together with their
// text.
enum class network_error : int {
    timed_out = 1,
    reset,
    closed_by_peer,
    spurious_data,
    corrupted_data,
    delayed_reply,
    input_buffer_too_small,
};
// Each overload sits in its enumeration's namespace, so an unqualified make_error(e) finds the
// right one from the argument's type. Boost's implicit conversion looks for make_error_code
// instead, so these enumerations have to be converted by an explicit call.
inline boost::system::error_code make_error(network_error e) noexcept {
    return {static_cast<int>(e), network_category()};
}
}  // namespace mvl::network

namespace mvl::chord {
// Equal names in different layers carry different numbers: not_implemented is 6 here, 4 in
// kernel_error and 2 in protocol_error.
enum class chord_error : int {
    ring_unstable = 1,
    wrong_peer,
    topology_mismatch,
    unexpected_reply,
    internal_error,
    not_implemented,
    logic_error,
    node_not_found,
    already_in_progress,
    duplicate_broadcast,
    duplicate_node_id,
    disabled,
    unknown,
};
inline boost::system::error_code make_error(chord_error e) noexcept {
    return {static_cast<int>(e), chord_category()};
}
}  // namespace mvl::chord

namespace mvl::kernel {
// Runs from 1 to 28, matching the 28 kernel texts; unknown_user, the last, reads element 27.
enum class kernel_error : int {
    entry_not_found = 1,
    entry_already_exists,
    conflict,
    not_implemented,
    already_evicted,
    unexpected_value,
    internal_error,
    out_of_bounds,
    write_protected,
    content_mismatch,
    prefix_too_short,
    incompatible_type,
    container_empty,
    container_full,
    element_not_found,
    element_already_exists,
    overflow,
    underflow,
    already_tagged,
    not_tagged,
    entry_too_large,
    disabled,
    unknown_message_id,
    clock_skew,
    access_denied,
    login_failed,
    no_such_column,
    unknown_user,
};
// The cast is required, as a scoped enumeration does not convert to int by itself.
inline boost::system::error_code make_error(kernel_error e) noexcept {
    return {static_cast<int>(e), kernel_category()};
}
}  // namespace mvl::kernel

namespace mvl::persistence {
// not_found has the same value, 1, as the kernel's entry_not_found. Compare complete error codes,
// category included, to keep a miss on disk apart from a miss in the kernel.
enum class persistence_error : int {
    not_found = 1,
    corrupted,
    not_supported,
    invalid_argument,
    io_error,
    expired,
    busy,
    timed_out,
    aborted,
    incomplete,
    quota_exceeded,
    already_exists,
    volume_too_small,
    entry_too_large,
};
inline boost::system::error_code make_error(persistence_error e) noexcept {
    return {static_cast<int>(e), persistence_category()};
}
}  // namespace mvl::persistence

namespace mvl::protocol {
// These codes show the name "mvl network", so a log line's category name does not separate them
// from network_error; the category object or its id does.
enum class protocol_error : int { invalid_version = 1, not_implemented, invalid_header };
inline boost::system::error_code make_error(protocol_error e) noexcept {
    return {static_cast<int>(e), protocol_category()};
}
}  // namespace mvl::protocol

namespace mvl::serialization {
// Five codes for five texts: too_large is 5, and 6 would give "unknown serialization error".
enum class serialization_error : int {
    unexpected_byte = 1,
    unexpected_end,
    inconsistent_result,
    unsupported_type,
    too_large,
};
inline boost::system::error_code make_error(serialization_error e) noexcept {
    return {static_cast<int>(e), serialization_category()};
}
}  // namespace mvl::serialization

namespace mvl::client {
enum class client_error : int { unexpected_future_status = 1 };
inline boost::system::error_code make_error(client_error e) noexcept {
    return {static_cast<int>(e), client_category()};
}
}  // namespace mvl::client

namespace mvl::crypto {
// An enumerator appended here would take value 4, which already selects the text "unknown error"
// in the crypto table.
enum class crypto_error : int { invalid_key = 1, authentication_failed, security_disabled };
inline boost::system::error_code make_error(crypto_error e) noexcept {
    return {static_cast<int>(e), crypto_category()};
}
}  // namespace mvl::crypto

namespace mvl::query {
// invalid_regex, 4, selects the last query text; a value of 5 gives "unknown query error".
enum class query_error : int { malformed = 1, invalid_expression, no_match, invalid_regex };
inline boost::system::error_code make_error(query_error e) noexcept {
    return {static_cast<int>(e), query_category()};
}
}  // namespace mvl::query
