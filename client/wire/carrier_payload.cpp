/*
 * Passes a built payload on toward sending: it can be copied out as one run, flattened into a
 * buffer of its own, or wrapped into a carrier request. A payload is either flat, with its bytes
 * in one span, or gathered, as a list of pieces; both are views, so the buffer behind them has to
 * travel along.
 */
#include "client/wire/carrier_payload.h"

namespace mvl::client {

// Appends the span, then the pieces, the order in which write_carrier_request sends them.
std::vector<std::uint8_t> payload_bytes(const built_payload& payload) {
    std::vector<std::uint8_t> bytes(payload.bytes.begin(), payload.bytes.end());
    for (const serialization::piece& p : payload.pieces) {
        const auto* at = static_cast<const std::uint8_t*>(p.data());
        bytes.insert(bytes.end(), at, at + p.size());
    }
    return bytes;
}

built_payload flattened(built_payload payload) {
    if (!payload.gathered) return payload;
    // The size is summed over payload.pieces while the copy runs over the gathered record's own
    // list, so the two must describe the same bytes.
    std::uint64_t total = 0;
    for (const serialization::piece& p : payload.pieces) total += p.size();
    shared_buffer flat = make_shared_buffer(static_cast<std::size_t>(total));
    payload.gathered->pieces.flatten(flat->data());
    built_payload result;
    result.payload_kind = payload.payload_kind;
    // The span has to be taken before flat is moved from on the next line.
    result.bytes = {flat->data(), flat->size()};
    result.buffer = std::move(flat);
    return result;
}

prepared_carrier_request prepare_carrier_request(built_payload payload, const chord::entry_id& id,
                                                 std::uint64_t client_id, const mvl::uuid* uuid,
                                                 std::uint16_t options, const chord::node_info& node,
                                                 std::uint8_t flag) {
    prepared_carrier_request prepared;
    if (payload.error) {
        prepared.error = payload.error;
        return prepared;
    }
    prepared.request.node = node;
    prepared.request.id = id;
    prepared.request.client_id = client_id;
    // Without a uuid the request keeps its default one.
    if (uuid != nullptr) prepared.request.uuid = *uuid;
    prepared.request.options = options;
    prepared.request.flag = flag;
    prepared.request.payload_kind = payload.payload_kind;
    prepared.request.payload = payload.bytes;
    prepared.request.payload_pieces = payload.pieces;
    // The request's payload and pieces are only views, so it must not be used after payload_buffer
    // is released; for a gathered payload this handle keeps the whole record alive.
    prepared.payload_buffer = std::move(payload.buffer);
    return prepared;
}

prepared_carrier_request prepare_carrier_request(built_payload payload, const chord::entry_id& id,
                                                 std::uint64_t client_id, const mvl::uuid* uuid,
                                                 std::uint16_t options) {
    return prepare_carrier_request(std::move(payload), id, client_id, uuid, options, chord::node_info{}, 1);
}

}  // namespace mvl::client
