#include "client/requests/entry_content_read.h"

#include "client/requests/entry_exchange.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/name_bytes.h"

namespace mvl::client {

built_payload build_entry_content_request(std::string_view name) {
    using namespace serialization;
    // Every field is copied behind the room, so the payload is one piece of the buffer.
    const std::size_t fields = 3 + 10 + name.size();
    shared_buffer scratch = make_shared_buffer(frame_header_room + fields);
    static_output_buffers<4> out;
    write_cursor cur(scratch->data() + frame_header_room, fields);
    write_u16(out, cur, message_ids::one_blob);
    write_u8(out, cur, 0);
    write_varint64(out, cur, name.size());
    write_copied_bytes(out, cur, name.data(), name.size());
    const auto total = static_cast<std::size_t>(out.total_length());
    scratch->resize(frame_header_room + total);
    built_payload result;
    result.payload_kind = payload_reads;
    result.bytes = {scratch->data() + frame_header_room, total};
    result.buffer = std::move(scratch);
    return result;
}

mvl_error_t read_entry_content(api::handle& h, const api::entry_key& key, entry_content& destination) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    const std::string_view name = with_nul(key.alias);
    return run_entry_request(
        h, {entry_locator::owner, 0, carried_failure::drops_node}, {key.id, key.alias},
        [&] { return build_entry_content_request(name); },
        [&](const chord::chord_carrier_reply& reply) -> mvl_error_t {
            if (reply.result.error.failed()) return carrier_reply_status(reply);
            if (reply.result.content_size() == 0) return MVL_E_INVALID_REPLY;
            serialization::input_stream in(reply.result.content_bytes());
            if (const auto ec = read_entry_content_record(in, destination))
                return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
            return MVL_SUCCESS;
        });
}

}  // namespace mvl::client
