/*
 * Sorts an unexpected answer into an error detail: a result goes through carrier_result_to_error,
 * and everything else ends in invalid_reply. Both paths log before they return.
 */
#include "client/requests/carrier_reply_checks.h"

#include <typeinfo>
#include <variant>

#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::client {

error_detail invalid_reply() {
    error_detail d;
    d.error = chord::make_error(chord::chord_error::unexpected_reply);
    d.status = MVL_E_INVALID_REPLY;
    return d;
}

// The text is whatever the implementation's typeid gives, so it suits logs but not comparisons.
// The variant must hold a value: std::visit throws on a valueless one, which ends the program
// under noexcept.
const char* message_alternative_name(const protocol::message& m) noexcept {
    return std::visit([](const auto& value) { return typeid(value).name(); }, m);
}

error_detail carrier_result_to_error(const protocol::result& result) {
    // Narrowed to 32 bits for the log line only; the decision below doesn't use it.
    const auto content_size = static_cast<std::uint32_t>(result.content_size());
    log::log(log::level::error,
             "got an unexpected result from a carrier request. Error: {}, Value: {}, Content size: {}",
             result.error.message(), result.value, content_size);
    if (result.error.failed()) return error_detail(result.error, MVL_ORIGIN_REMOTE_SYSTEM);
    return invalid_reply();
}

error_detail check_carrier_reply(const protocol::message& reply) {
    if (const auto* result = std::get_if<protocol::result>(&reply)) return carrier_result_to_error(*result);
    log::log(log::level::error, "got an unexpected {} message", message_alternative_name(reply));
    return invalid_reply();
}

}  // namespace mvl::client
