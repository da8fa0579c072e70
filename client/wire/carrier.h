// The carrier request and carrier reply: one client operation addressed to one node, and the
// node's answer to it.
//
// Carrier request on the wire: node_info, the 32-byte routing id, client_id (varint64), uuid,
// options (u16), flag (u8), payload_kind (varint64), then the payload as a blob appended by
// reference. With an IPv4 endpoint and one-byte varints it takes 112 bytes before the payload;
// at most 173 scratch bytes and 16 pieces, plus one piece per payload piece.
// Carrier reply: node_info, uuid, client_id (varint64), result; at most 118 scratch bytes and 10
// pieces besides its result.
// The request is a plain value that owns nothing: its payload views bytes kept alive by the
// caller (the prepared request's buffer when sending, the received buffer after reading). A
// payload too large to copy may instead be a list of pieces (payload_pieces, `payload` empty):
// the same bytes on the wire, gathered from where they lie.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/wire/result.h"

namespace mvl::chord {

// The bit of a request's flag word that makes it a step of the transaction its uuid names.
inline constexpr std::uint16_t transactional_option = 0x20;

struct chord_carrier_request {
    node_info node;                  // left default by every request this client builds
    entry_id id{};                   // the entry (or node) id by which the request is routed
    std::uint64_t client_id = 0;     // the request's index in its batch, echoed by the reply
    mvl::uuid uuid;                  // transaction or request state, all zero when none
    std::uint16_t options = 0;       // request flag word, only the node acts on it
    std::uint8_t flag = 0;           // 1 in every request this client builds
    std::uint64_t payload_kind = 0;  // builder's bits; value 2 marks a request that only reads
    std::span<const std::uint8_t> payload;
    std::span<const serialization::piece> payload_pieces{};  // sent after `payload`; never read

    std::uint64_t payload_size() const noexcept {
        std::uint64_t n = payload.size();
        for (const serialization::piece& p : payload_pieces) n += p.size();
        return n;
    }

    // Payloads compare by their bytes, however they are cut into pieces.
    friend bool operator==(const chord_carrier_request& a, const chord_carrier_request& b) {
        return a.node == b.node && a.id == b.id && a.client_id == b.client_id && a.uuid == b.uuid &&
               a.options == b.options && a.flag == b.flag && a.payload_kind == b.payload_kind &&
               a.payload_bytes() == b.payload_bytes();
    }

    // The payload's bytes in one run (tests and comparisons; the send gathers the pieces).
    std::vector<std::uint8_t> payload_bytes() const {
        std::vector<std::uint8_t> bytes(payload.begin(), payload.end());
        for (const serialization::piece& p : payload_pieces) {
            const auto* at = static_cast<const std::uint8_t*>(p.data());
            bytes.insert(bytes.end(), at, at + p.size());
        }
        return bytes;
    }
};

struct chord_carrier_reply {
    node_info node;
    mvl::uuid uuid;
    std::uint64_t client_id = 0;
    protocol::result result;
    // Read by the message sink's callers; the wire layout has no slot for either, so a reply read
    // from a node leaves both empty.
    std::string entry_name;
    std::vector<std::string> messages;
};

inline constexpr std::size_t carrier_request_bytes_bound = 173;
inline constexpr std::uint32_t carrier_request_min_bytes = 112;  // IPv4, one-byte varints, no payload
// node_info 39, uuid 35, client_id 1, and a result of 49 (error 2, content 1, value 8, uuid 35,
// label 2, profile 1): the least a reply takes, which bounds what a count may reserve.
inline constexpr std::uint32_t carrier_reply_min_bytes = 39 + 35 + 1 + 49;
inline constexpr std::size_t carrier_request_pieces_bound = 16;
inline constexpr std::size_t carrier_reply_bytes_bound = 118;  // without its result
inline constexpr std::size_t carrier_reply_pieces_bound = 10;  // without its result

// The fields up to the payload's length go into the scratch as one run, then the payload.
template <class Out>
void write_carrier_request(Out& out, serialization::write_cursor& cur, const chord_carrier_request& r) {
    using namespace serialization;
    std::uint8_t* at = store_node_info(cur.next, r.node);
    at = store_id(at, &r.id);
    at = store_varint(at, r.client_id);
    at = store_uuid(at, r.uuid);
    at = store_u16(at, r.options);
    at = store_u8(at, r.flag);
    at = store_varint(at, r.payload_kind);
    at = store_varint(at, r.payload_size());
    commit_stored(out, cur, at);
    out.append(r.payload.data(), r.payload.size());
    for (const piece& p : r.payload_pieces) out.append(p);
}

template <class Out>
void write_carrier_reply(Out& out, serialization::write_cursor& cur, const chord_carrier_reply& r) {
    using namespace serialization;
    write_node_info(out, cur, r.node);
    write_uuid(out, cur, r.uuid);
    write_varint64(out, cur, r.client_id);
    protocol::write_result(out, cur, r.result);
}

serialization::error_code read_carrier_request(serialization::input_stream& in,
                                               chord_carrier_request& r) noexcept;
serialization::error_code read_carrier_reply(serialization::input_stream& in, chord_carrier_reply& r);

}  // namespace mvl::chord

namespace mvl::protocol {
// The message layer reaches the record through this namespace too.
using chord::read_carrier_request;
using chord::write_carrier_request;
}  // namespace mvl::protocol
