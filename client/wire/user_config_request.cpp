/*
 * Serializes the user configuration request: a kind byte, then the text as a length-prefixed blob.
 */
#include "client/wire/user_config_request.h"

#include "client/wire/carrier_requests.h"

namespace mvl::client {

built_payload serialize_user_config_request(const protocol::control::user_config& config) {
    // The 14 is 3 envelope bytes, 1 kind byte and at most 10 for the length varint; the text is
    // not counted in it.
    return build_payload<serialization::static_output_buffers<3>>(
        {message_ids::user_config_control, 0}, 0, 14, 3, [&](auto& out, auto& cur) {
            serialization::write_u8(out, cur, config.kind);
            serialization::write_blob(out, cur, as_bytes(config.config));
        });
}

}  // namespace mvl::client
