// Carrier request payloads: how a builder writes one operation's envelope into a buffer of its
// own, and how the result becomes a carrier request ready to be grouped by node.
//
// Envelope: u16 message id (little-endian), a flag byte (0 in every request this client builds),
// then the operation's fields in the wire encodings. A builder sizes its scratch from a fixed
// bound, writes the fields (texts and arrays by reference unless noted), and finishes: with one
// piece the scratch is cut to the written length, otherwise the pieces are flattened into a new
// buffer of the exact size. Builders run on the calling thread; the buffer is immutable once
// built and shared with the event-loop thread that sends it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "client/wire/carrier.h"
#include "runtime/memory/buffer.h"

namespace mvl::client {

using serialization::error_code;

// Values of payload_kind; the bit of value 2 marks a request that only reads.
inline constexpr std::uint64_t payload_writes = 1;
inline constexpr std::uint64_t payload_reads = 2;
inline constexpr std::uint64_t payload_writes_entry = 5;
inline constexpr std::uint64_t payload_reads_entry = 6;

struct carrier_envelope {
    std::uint16_t message_id = 0;
    std::uint8_t flag = 0;
};

// The record a gathered payload lives in: the pieces point into `fields` and into arrays that
// `owner` keeps alive. The owner may be replaced by another holding the same arrays (the caller
// of a send it gave up on goes on with its own object, the send keeps the bytes it may read).
struct gathered_payload {
    mvl::buffer fields;
    serialization::vector_output_buffers pieces;
    std::shared_ptr<void> owner;
};

struct built_payload {
    shared_buffer buffer;  // a gathered payload's fields, keeping the whole record alive
    std::uint64_t payload_kind = 0;
    std::span<const std::uint8_t> bytes;           // empty when gathered
    std::span<const serialization::piece> pieces;  // the gathered payload's bytes
    std::shared_ptr<gathered_payload> gathered;    // null unless gathered
    error_code error;                              // when set, payload_kind, bytes and pieces are empty
};

// The bytes of a built payload in one run, however it was built.
std::vector<std::uint8_t> payload_bytes(const built_payload& payload);

// The same bytes in one buffer of their own: a gathered payload is flattened, a flat one is kept.
built_payload flattened(built_payload payload);

struct prepared_carrier_request {
    shared_buffer payload_buffer;
    chord::chord_carrier_request request;
    error_code error;
};

// Writes the envelope into a fresh buffer of `scratch_bound` bytes with the gather list form
// `Out` (reserved to `reserve` pieces when it grows), lets `write_fields` add the fields, then
// finishes the buffer. `write_fields(out, cursor)` may throw std::bad_alloc (a full fixed list).
template <class Out, class WriteFields>
built_payload build_payload(carrier_envelope envelope, std::uint64_t payload_kind, std::size_t scratch_bound,
                            std::size_t reserve, WriteFields&& write_fields) {
    shared_buffer scratch = make_shared_buffer(scratch_bound);
    Out out;
    out.reserve(reserve);
    serialization::write_cursor cur(scratch->data(), scratch->size());
    serialization::write_u16(out, cur, envelope.message_id);
    serialization::write_u8(out, cur, envelope.flag);
    write_fields(out, cur);
    const auto total = static_cast<std::size_t>(out.total_length());
    if (out.size() == 1) {
        scratch->resize(total);
    } else {
        shared_buffer flat = make_shared_buffer(total);
        out.flatten(flat->data());
        scratch.swap(flat);
    }
    built_payload result;
    result.payload_kind = payload_kind;
    result.bytes = {scratch->data(), scratch->size()};
    result.buffer = std::move(scratch);
    return result;
}

// The builder's payload wrapped into a carrier request; a builder error yields no buffer, a
// default request and that error.
prepared_carrier_request prepare_carrier_request(built_payload payload, const chord::entry_id& id,
                                                 std::uint64_t client_id, const mvl::uuid* uuid,
                                                 std::uint16_t options, const chord::node_info& node,
                                                 std::uint8_t flag);

// The front form: a default node_info and flag 1.
prepared_carrier_request prepare_carrier_request(built_payload payload, const chord::entry_id& id,
                                                 std::uint64_t client_id, const mvl::uuid* uuid,
                                                 std::uint16_t options);

}  // namespace mvl::client
