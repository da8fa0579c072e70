#include "client/wire/carrier.h"

#include <boost/asio/ip/address_v4.hpp>
#include <cstring>

namespace mvl::chord {

using namespace serialization;

namespace {

// The most bytes a request with an IPv4 node takes before its payload.
constexpr std::uint32_t ipv4_request_head_bound = 39 + 32 + 10 + uuid_bytes_bound + 2 + 1 + 10 + 10;

// The request read in one pass where the input holds its largest head, with no check per field:
// the usual request (IPv4 node, sound fields) only. Anything else, a field that fails or would
// fail included, returns false before touching a field past it, and the field-by-field reader
// then gives the exact outcome.
bool read_sound_ipv4_request(input_stream& in, chord_carrier_request& r) noexcept {
    if (in.left < ipv4_request_head_bound) return false;
    input_stream s = in;
    const std::uint8_t* p = s.next;
    if (p[32] != wire_true) return false;
    std::memcpy(r.node.id.data(), p, 32);
    r.node.address = endpoint(boost::asio::ip::address_v4(load_u32(p + 33)),
                              static_cast<std::uint16_t>(p[37] | p[38] << 8));
    std::memcpy(r.id.data(), p + 39, 32);
    s.skip(39 + 32);
    std::uint64_t length = 0;
    if (read_varint64(s, r.client_id) || read_varint64(s, r.uuid.first) || read_varint64(s, r.uuid.second))
        return false;
    std::memcpy(r.uuid.id.data(), s.next, 32);
    s.skip(32);
    if (read_varint32(s, r.uuid.counter)) return false;
    r.options = static_cast<std::uint16_t>(s.next[0] | s.next[1] << 8);
    r.flag = s.next[2];
    s.skip(3);
    if (read_varint64(s, r.payload_kind) || read_varint64(s, length)) return false;
    if (length > s.left) return false;
    r.payload = {s.next, static_cast<std::size_t>(length)};
    s.skip(static_cast<std::uint32_t>(length));
    in = s;
    return true;
}

}  // namespace

error_code read_carrier_request(input_stream& in, chord_carrier_request& r) noexcept {
    if (read_sound_ipv4_request(in, r)) return {};
    error_code ec = read_node_info(in, r.node);
    read_next(ec, [&] { return read_id(in, r.id); });
    read_next(ec, in, r.client_id);
    read_next(ec, [&] { return read_uuid(in, r.uuid); });
    read_next(ec, [&] { return read_u16(in, r.options); });
    read_next(ec, in, r.flag);
    read_next(ec, in, r.payload_kind);
    read_next(ec, [&] { return read_span(in, r.payload); });
    return ec;
}

error_code read_carrier_reply(input_stream& in, chord_carrier_reply& r) {
    r.entry_name.clear();
    r.messages.clear();
    error_code ec = read_node_info(in, r.node);
    read_next(ec, [&] { return read_uuid(in, r.uuid); });
    read_next(ec, in, r.client_id);
    read_next(ec, [&] { return protocol::read_result(in, r.result); });
    return ec;
}

}  // namespace mvl::chord
