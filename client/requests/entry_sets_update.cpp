/*
 * Sends one entry both access-control lists through run_entry_request and turns the reply into a
 * status. The handle is checked first, so an invalid one causes no exchange.
 */
#include "client/requests/entry_sets_update.h"

#include "client/api/translate_error.h"
#include "client/requests/entry_exchange.h"
#include "client/wire/name_bytes.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::client {

mvl_error_t entry_sets_update(api::handle& h, const api::entry_key& key, const auth::acl& first,
                              const auth::acl& second) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    const std::string_view alias = with_nul(key.alias);
    return run_entry_request(
        h, {entry_locator::owner, 0, carried_failure::keeps_node}, {key.id, key.alias},
        [&] { return build_entry_sets_update_request(alias, first, second); },
        [](const chord::chord_carrier_reply& reply) -> mvl_error_t {
            // The node's own error is looked at before the content, so a failed reply that also
            // carries bytes reports its failure and not spurious data.
            if (reply.result.error.failed()) return carrier_reply_status(reply);
            if (reply.result.content_size() != 0)
                return api::translate_error(network::make_error(network::network_error::spurious_data),
                                            MVL_ORIGIN_REMOTE_SYSTEM);
            return MVL_SUCCESS;
        });
}

}  // namespace mvl::client
