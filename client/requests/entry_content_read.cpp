/*
 * Builds a request holding one name and reads an entry's content record from the owning node.
 * read_entry_content() gives run_entry_request() two callbacks: one builds the payload anew for
 * each attempt, the other turns the carrier reply into a decoded record or a status.
 */
#include "client/requests/entry_content_read.h"

#include <cstring>

#include "client/requests/entry_exchange.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/name_bytes.h"

namespace mvl::client {

built_payload build_entry_content_request(std::string_view name) {
    // Every field is written behind the room, so the payload is one piece of the buffer.
    const std::size_t bound = 3 + 10 + name.size();
    // The bound allows ten bytes for the varint, the most a 64-bit length takes. A 6-byte name
    // with a one-byte length fills 3 + 1 + 6 = 10 of the 19 payload bytes, and the resize below
    // cuts the rest.
    shared_buffer buffer = make_shared_buffer(frame_header_room + bound);
    std::uint8_t* const payload = buffer->data() + frame_header_room;
    payload[0] = static_cast<std::uint8_t>(message_ids::one_blob & 0xFF);
    payload[1] = static_cast<std::uint8_t>(message_ids::one_blob >> 8);
    payload[2] = 0;
    std::size_t size = 3 + serialization::encode_varint(payload + 3, name.size());
    // An empty view may have a null data pointer, which memcpy must not get even for zero bytes.
    if (!name.empty()) std::memcpy(payload + size, name.data(), name.size());
    size += name.size();
    buffer->resize(frame_header_room + size);
    built_payload result;
    result.payload_kind = payload_reads;
    result.bytes = {buffer->data() + frame_header_room, size};
    result.buffer = std::move(buffer);
    return result;
}

mvl_error_t read_entry_content(api::handle& h, const api::entry_key& key, entry_content& destination) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    const std::string_view name = with_nul(key.alias);
    return run_entry_request(
        h, {entry_locator::owner, 0, carried_failure::drops_node}, {key.id, key.alias},
        [&] { return build_entry_content_request(name); },
        [&](const chord::chord_carrier_reply& reply) -> mvl_error_t {
            // Checked before the size, so that a failure without content reports its own error and
            // not an invalid reply.
            if (reply.result.error.failed()) return carrier_reply_status(reply);
            if (reply.result.content_size() == 0) return MVL_E_INVALID_REPLY;
            serialization::input_stream in(reply.result.content_bytes());
            if (const auto ec = read_entry_content_record(in, destination))
                return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
            return MVL_SUCCESS;
        });
}

}  // namespace mvl::client
