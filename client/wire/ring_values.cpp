/*
 * Encodes endpoints and reads back uuids, addresses, node infos and arcs. The readers build on one
 * another: an arc is three node infos, and a node info is an id, an address and a port. They store
 * into the caller's value as they go, so after an error that value may be partly new and should
 * not be used.
 */
#include "client/wire/ring_values.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <boost/asio/ip/address.hpp>
#include <cstring>

namespace mvl::serialization {

error_code read_uuid(input_stream& in, mvl::uuid& u) noexcept {
    error_code ec;
    read_next(ec, in, u.first);
    read_next(ec, in, u.second);
    read_next(ec, [&] { return read_id(in, u.id); });
    read_next(ec, in, u.counter);
    return ec;
}

}  // namespace mvl::serialization

namespace mvl::chord {

using serialization::error_code;
using serialization::input_stream;
using serialization::read_next;

// Writes without a bounds check, so the caller must provide 19 bytes, the IPv6 size.
std::size_t encode_endpoint(std::uint8_t* at, const endpoint& e) noexcept {
    if (e.data()->sa_family == AF_INET) {
        // IPv4, read straight from the socket address: both fields are in network order there.
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(e.data());
        at[0] = serialization::wire_true;
        const std::uint32_t v = ntohl(v4->sin_addr.s_addr);
        std::memcpy(at + 1, &v, 4);
        const std::uint16_t port = ntohs(v4->sin_port);
        std::memcpy(at + 5, &port, 2);
        return 7;
    }
    const boost::asio::ip::address a = e.address();
    std::size_t n = 0;
    if (a.is_v4()) {
        at[n++] = serialization::wire_true;
        const std::uint32_t v = a.to_v4().to_uint();
        for (int i = 0; i < 4; ++i) at[n++] = static_cast<std::uint8_t>(v >> (8 * i));
    } else {
        at[n++] = serialization::wire_false;
        const auto bytes = a.to_v6().to_bytes();
        for (std::uint8_t b : bytes) at[n++] = b;
    }
    const std::uint16_t port = e.port();
    at[n++] = static_cast<std::uint8_t>(port);
    at[n++] = static_cast<std::uint8_t>(port >> 8);
    return n;
}

error_code read_address(input_stream& in, boost::asio::ip::address& a) noexcept {
    bool v4 = false;
    if (error_code ec = serialization::read_bool(in, v4)) return ec;
    if (v4) {
        std::uint32_t v = 0;
        if (error_code ec = serialization::read_u32(in, v)) return ec;
        // address_v4 takes the number in host order, which is what read_u32 returns, so no byte
        // swap belongs here.
        a = boost::asio::ip::address_v4(v);
        return {};
    }
    // The 16 bytes are copied directly from the stream, so the room is checked before the copy.
    if (in.left < 16) return serialization::unexpected_end();
    boost::asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), in.next, 16);
    in.skip(16);
    a = boost::asio::ip::address_v6(bytes);
    return {};
}

error_code read_node_info(input_stream& in, node_info& n) noexcept {
    boost::asio::ip::address a;
    std::uint16_t port = 0;
    error_code ec = serialization::read_id(in, n.id);
    read_next(ec, [&] { return read_address(in, a); });
    read_next(ec, [&] { return serialization::read_u16(in, port); });
    // The endpoint is set only once both address and port have been read, so a cut message never
    // pairs a new address with an old port; the id may already have changed.
    if (!ec) n.address = endpoint(a, port);
    return ec;
}

error_code read_arc(input_stream& in, arc& a) noexcept {
    error_code ec = read_node_info(in, a.predecessor);
    read_next(ec, [&] { return read_node_info(in, a.node); });
    read_next(ec, [&] { return read_node_info(in, a.successor); });
    return ec;
}

}  // namespace mvl::chord
