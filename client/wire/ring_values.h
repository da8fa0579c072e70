// The ring values that messages are made of: endpoint, node_info, arc and uuid, with their wire
// layouts.
//
// - endpoint: family byte (128 IPv4, 4 IPv6), then the address (IPv4: the 32-bit host-order
//   number written little-endian, so 127.0.0.1 is 01 00 00 7F; IPv6: the 16 bytes in network
//   order, no scope id), then the u16 port: 7 or 19 bytes.
// - node_info: the 32-byte ring id, then the endpoint (at most 51 bytes, 5 pieces).
// - arc: predecessor, node, successor node_info.
// - uuid: varint64, varint64, 32 raw bytes, varint32 (at most 57 bytes, 4 pieces).
// Plain values; the writers need the room of the bounds below in the scratch.
#pragma once

#include <boost/asio/ip/basic_endpoint.hpp>
#include <cstdint>

#include "runtime/names/entry_id.h"
#include "runtime/serialization/byte_stores.h"
#include "runtime/serialization/primitives.h"

// The TCP protocol tag is only named here; the endpoint type is the one asio's tcp::endpoint is,
// without pulling the socket headers into every user of the wire values.
namespace boost::asio::ip {
class tcp;
}

namespace mvl {

// The identity of a transaction or request state; all zero when there is none. This side carries
// the four fields without interpreting them.
struct uuid {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    chord::entry_id id{};
    std::uint32_t counter = 0;

    friend bool operator==(const uuid&, const uuid&) = default;
};

}  // namespace mvl

namespace mvl::chord {

using endpoint = boost::asio::ip::basic_endpoint<boost::asio::ip::tcp>;

struct node_info {
    entry_id id{};
    endpoint address;  // default: IPv4 0.0.0.0 port 0, "not set"

    friend bool operator==(const node_info& a, const node_info& b) {
        return a.id == b.id && a.address == b.address;
    }
};

struct arc {
    node_info predecessor;
    node_info node;
    node_info successor;

    friend bool operator==(const arc&, const arc&) = default;
};

inline constexpr std::size_t endpoint_bytes_bound = 19;
inline constexpr std::size_t node_info_bytes_bound = 51;
inline constexpr std::size_t node_info_pieces_bound = 5;
inline constexpr std::size_t arc_bytes_bound = 3 * node_info_bytes_bound;
inline constexpr std::size_t arc_pieces_bound = 3 * node_info_pieces_bound;

}  // namespace mvl::chord

namespace mvl::serialization {

inline constexpr std::size_t uuid_bytes_bound = 57;
inline constexpr std::size_t uuid_pieces_bound = 4;

inline std::uint8_t* store_uuid(std::uint8_t* at, const mvl::uuid& u) noexcept {
    at = store_varint(at, u.first);
    at = store_varint(at, u.second);
    at = store_id(at, &u.id);
    return store_varint(at, u.counter);
}

template <class Out>
void write_uuid(Out& out, write_cursor& cur, const mvl::uuid& u) {
    commit_stored(out, cur, store_uuid(cur.next, u));
}

error_code read_uuid(input_stream& in, mvl::uuid& u) noexcept;

}  // namespace mvl::serialization

namespace mvl::chord {

// Fills cur.next with the endpoint's bytes and returns their count (7 or 19).
std::size_t encode_endpoint(std::uint8_t* at, const endpoint& e) noexcept;

template <class Out>
void write_endpoint(Out& out, serialization::write_cursor& cur, const endpoint& e) {
    cur.commit(out, encode_endpoint(cur.next, e));
}

inline std::uint8_t* store_node_info(std::uint8_t* at, const node_info& n) noexcept {
    at = serialization::store_id(at, &n.id);
    return at + encode_endpoint(at, n.address);
}

template <class Out>
void write_node_info(Out& out, serialization::write_cursor& cur, const node_info& n) {
    serialization::commit_stored(out, cur, store_node_info(cur.next, n));
}

template <class Out>
void write_arc(Out& out, serialization::write_cursor& cur, const arc& a) {
    write_node_info(out, cur, a.predecessor);
    write_node_info(out, cur, a.node);
    write_node_info(out, cur, a.successor);
}

// Family byte and address; the port follows separately (read_node_info reads both).
serialization::error_code read_address(serialization::input_stream& in, boost::asio::ip::address& a) noexcept;
serialization::error_code read_node_info(serialization::input_stream& in, node_info& n) noexcept;
serialization::error_code read_arc(serialization::input_stream& in, arc& a) noexcept;

}  // namespace mvl::chord
