// The message variant: the seventeen values a frame can carry, in their fixed index order.
//
// The index is the frame's alternative byte (0 to 16); reading index 17 keeps the alternative the
// destination already holds and reads its value, anything above is "inconsistent result". Bodies:
// nothing (0, 1, 2, 15), node_info (3, 14), id (4, 7), arc then uuid (5), text (6), carrier
// request (8), counted carrier requests (9), carrier reply (10), counted replies (11), uuid (12),
// arc (13), result (16).
// serialized_size_bound() gives the gather pieces and scratch bytes a message can need; writers
// size their buffers from it and never exceed it (payloads and contents travel by reference and
// are not counted).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "client/wire/carrier.h"

namespace mvl::chord {

struct chord_request_ping {
    friend bool operator==(const chord_request_ping&, const chord_request_ping&) = default;
};
struct chord_request_timestamp {
    friend bool operator==(const chord_request_timestamp&, const chord_request_timestamp&) = default;
};
struct chord_request_config {
    friend bool operator==(const chord_request_config&, const chord_request_config&) = default;
};
struct chord_request_predecessor_changed {
    node_info predecessor;
    friend bool operator==(const chord_request_predecessor_changed&,
                           const chord_request_predecessor_changed&) = default;
};
struct chord_request_get_successor_of {
    entry_id id{};
    friend bool operator==(const chord_request_get_successor_of&,
                           const chord_request_get_successor_of&) = default;
};
struct chord_request_new_range {
    arc range;
    mvl::uuid uuid;
    friend bool operator==(const chord_request_new_range&, const chord_request_new_range&) = default;
};
struct chord_request_node_stop {
    std::string reason;
    friend bool operator==(const chord_request_node_stop&, const chord_request_node_stop&) = default;
};
struct chord_request_closest_preceding_finger {
    entry_id id{};
    friend bool operator==(const chord_request_closest_preceding_finger&,
                           const chord_request_closest_preceding_finger&) = default;
};
struct config_directory_placeholder {
    friend bool operator==(const config_directory_placeholder&,
                           const config_directory_placeholder&) = default;
};

}  // namespace mvl::chord

namespace mvl::protocol {

using message = std::variant<chord::chord_request_ping,                      // 0
                             chord::chord_request_timestamp,                 // 1
                             chord::chord_request_config,                    // 2
                             chord::chord_request_predecessor_changed,       // 3
                             chord::chord_request_get_successor_of,          // 4
                             chord::chord_request_new_range,                 // 5
                             chord::chord_request_node_stop,                 // 6
                             chord::chord_request_closest_preceding_finger,  // 7
                             chord::chord_carrier_request,                   // 8
                             std::vector<chord::chord_carrier_request>,      // 9
                             chord::chord_carrier_reply,                     // 10
                             std::vector<chord::chord_carrier_reply>,        // 11
                             mvl::uuid,                                      // 12
                             chord::arc,                                     // 13
                             chord::node_info,                               // 14
                             chord::config_directory_placeholder,            // 15
                             result>;                                        // 16

inline constexpr std::size_t message_alternatives = 17;
// The index that keeps the destination's current alternative when reading.
inline constexpr std::uint8_t keep_alternative = 17;

namespace detail {
template <class T, class Variant>
struct alternative_index;
template <class T, class... Ts>
struct alternative_index<T, std::variant<Ts...>> {
    static constexpr std::size_t value = [] {
        constexpr bool same[] = {std::is_same_v<T, Ts>...};
        for (std::size_t i = 0; i < sizeof...(Ts); ++i)
            if (same[i]) return i;
        return sizeof...(Ts);
    }();
};
}  // namespace detail

template <class T>
inline constexpr std::size_t alternative_index_v = detail::alternative_index<T, message>::value;

// The wire numbers every node knows: a change here is a protocol change.
static_assert(std::variant_size_v<message> == message_alternatives);
static_assert(alternative_index_v<chord::chord_request_ping> == 0);
static_assert(alternative_index_v<chord::chord_request_timestamp> == 1);
static_assert(alternative_index_v<chord::chord_request_config> == 2);
static_assert(alternative_index_v<chord::chord_request_predecessor_changed> == 3);
static_assert(alternative_index_v<chord::chord_request_get_successor_of> == 4);
static_assert(alternative_index_v<chord::chord_request_new_range> == 5);
static_assert(alternative_index_v<chord::chord_request_node_stop> == 6);
static_assert(alternative_index_v<chord::chord_request_closest_preceding_finger> == 7);
static_assert(alternative_index_v<chord::chord_carrier_request> == 8);
static_assert(alternative_index_v<std::vector<chord::chord_carrier_request>> == 9);
static_assert(alternative_index_v<chord::chord_carrier_reply> == 10);
static_assert(alternative_index_v<std::vector<chord::chord_carrier_reply>> == 11);
static_assert(alternative_index_v<mvl::uuid> == 12);
static_assert(alternative_index_v<chord::arc> == 13);
static_assert(alternative_index_v<chord::node_info> == 14);
static_assert(alternative_index_v<chord::config_directory_placeholder> == 15);
static_assert(alternative_index_v<result> == 16);

size_bound serialized_size_bound(const message& m) noexcept;

// The body of the current alternative (without the alternative byte).
void serialize_message(serialization::output_buffers& out, serialization::write_cursor& cur,
                       const message& m);

// The alternative byte, then the body; the first failing field's error is the result.
error_code read_message_body(serialization::input_stream& in, message& m);

}  // namespace mvl::protocol
