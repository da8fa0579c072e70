#include "client/wire/carrier.h"

namespace mvl::chord {

using namespace serialization;

error_code read_carrier_request(input_stream& in, chord_carrier_request& r) noexcept {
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
    error_code ec = read_node_info(in, r.node);
    read_next(ec, [&] { return read_uuid(in, r.uuid); });
    read_next(ec, in, r.client_id);
    read_next(ec, [&] { return protocol::read_result(in, r.result); });
    return ec;
}

}  // namespace mvl::chord
