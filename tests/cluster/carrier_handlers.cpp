/*
 * Keeps one handler per carrier message id behind a mutex and takes raw requests apart for them.
 * open_envelope() fills the carrier_call whose message_id is the key for find(). The configuration
 * query is registered on construction and can be replaced or removed through set().
 */
#include "tests/cluster/carrier_handlers.h"

#include "runtime/errors/layer_categories.h"

namespace mvl::testing {

namespace {
constexpr std::uint16_t configuration_query_id = 23;
}

carrier_handlers::carrier_handlers() {
    handlers_[configuration_query_id] = answer_configuration_query;
}

void carrier_handlers::set(std::uint16_t message_id, carrier_handler handler) {
    std::lock_guard lock(mutex_);
    if (handler)
        handlers_[message_id] = std::move(handler);
    else
        handlers_.erase(message_id);
}

carrier_handler carrier_handlers::find(std::uint16_t message_id) const {
    std::lock_guard lock(mutex_);
    const auto it = handlers_.find(message_id);
    // The copy lets the caller run the handler after the lock is released, even if set() replaces
    // it meanwhile.
    return it == handlers_.end() ? carrier_handler{} : it->second;
}

carrier_answer answer_configuration_query(carrier_call& call) {
    std::uint8_t kind = 0;
    // The query must be exactly one byte: a missing byte and trailing bytes give the same error.
    if (serialization::read_u8(call.fields, kind) || !call.fields.empty())
        return fail(serialization::make_error(serialization::serialization_error::unexpected_end));
    const config::node_configuration& c = *call.configuration;
    carrier_answer a;
    switch (kind) {
        case 2:
            a.value = static_cast<std::int64_t>(c.global.cluster.replication_factor);
            break;
        case 3:
            a.value = static_cast<std::int64_t>(c.local.network.max_in_buffer_size);
            break;
        case 5:
            a.value = c.local.network.profile_performance ? 1 : 0;
            break;
        default:
            return fail(kernel::make_error(kernel::kernel_error::unexpected_value));
    }
    return a;
}

bool open_envelope(const chord::chord_carrier_request& request, carrier_call& call) {
    if (request.payload.size() < 3) return false;
    call.request = &request;
    // The id is little-endian: bytes 0x17 0x00 give 23. A payload of exactly 3 bytes is valid and
    // leaves no fields.
    call.message_id = static_cast<std::uint16_t>(request.payload[0] | (request.payload[1] << 8));
    call.flag = request.payload[2];
    call.fields = serialization::input_stream(request.payload.data() + 3, request.payload.size() - 3);
    return true;
}

}  // namespace mvl::testing
