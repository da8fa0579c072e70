#include "client/requests/entry_sets_update.h"

#include "client/api/translate_error.h"
#include "client/requests/carrier_reply_checks.h"
#include "client/wire/name_bytes.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::client {

mvl_error_t entry_sets_update(api::handle& h, const api::entry_key& key, const auth::acl& first,
                              const auth::acl& second) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    if (const mvl_error_t s = h.ensure_connected(); s != MVL_SUCCESS) return s;
    auto [owner, lookup] = h.lookup_owner(key.id, 0, false);
    if (lookup) return api::translate_error(lookup, MVL_ORIGIN_LOCAL_SYSTEM);
    prepared_carrier_request p = prepare_carrier_request(
        build_entry_sets_update_request(with_nul(key.alias), first, second), key.id, 0, nullptr, 0);
    if (p.error) return api::translate_error(p.error, MVL_ORIGIN_LOCAL_SYSTEM);
    protocol::message reply;
    const auto r = h.acquire_client(owner, protocol::message(p.request), reply);
    if (r.error) return api::translate_error(r.error, MVL_ORIGIN_LOCAL_SYSTEM);
    const auto* one = std::get_if<chord::chord_carrier_reply>(&reply);
    if (one == nullptr) {
        h.reset_connection_state();
        return check_carrier_reply(reply).status;
    }
    if (one->result.error.failed()) return api::translate_error(one->result.error, MVL_ORIGIN_REMOTE_SYSTEM);
    if (one->result.content_size() != 0)
        return api::translate_error(network::make_error(network::network_error::spurious_data),
                                    MVL_ORIGIN_REMOTE_SYSTEM);
    return MVL_SUCCESS;
}

}  // namespace mvl::client
