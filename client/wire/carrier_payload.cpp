#include "client/wire/carrier_payload.h"

namespace mvl::client {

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
    if (uuid != nullptr) prepared.request.uuid = *uuid;
    prepared.request.options = options;
    prepared.request.flag = flag;
    prepared.request.payload_kind = payload.payload_kind;
    prepared.request.payload = payload.bytes;
    prepared.payload_buffer = std::move(payload.buffer);
    return prepared;
}

prepared_carrier_request prepare_carrier_request(built_payload payload, const chord::entry_id& id,
                                                 std::uint64_t client_id, const mvl::uuid* uuid,
                                                 std::uint16_t options) {
    return prepare_carrier_request(std::move(payload), id, client_id, uuid, options, chord::node_info{}, 1);
}

}  // namespace mvl::client
