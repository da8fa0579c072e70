// Transaction tokens and the timestamps nodes hand out.
//
// - acquire_timestamp(): a snapshot of the ring (refreshed when forced or inconsistent), its first
//   node, a check that the id has an owner in it, and, when asked, a timestamp from that owner.
//   Without the timestamp the token's timestamp members stay as they were.
// - get_timestamp(): one timestamp request to a node; a value whose 16-byte or 32-byte part is all
//   zero is refused (0xA3000031). Every failure answers an all-zero value.
#pragma once

#include <string>
#include <utility>

#include "client/api/handle.h"
#include "client/network/transaction_token.h"

namespace mvl::client {

// The identities a transaction stamps into its requests: the token's two parts and the low 32
// bits of its counter (the inverse of what acquire_timestamp stores).
mvl::uuid token_uuid(const transaction_token& token) noexcept;

// The id in lower-case hexadecimal, byte 0 first, as log lines print it.
std::string id_text(const chord::entry_id& id);

mvl_error_t acquire_timestamp(transaction_token& token, api::handle& h, const chord::entry_id& id, bool force,
                              bool with_timestamp);

// A handle without cluster endpoints (never connected, or its URI did not parse) is not
// connected, as ensure_connected answers, rather than facing an unstable cluster:
// - ring_view_status(): the status of a refresh of the ring view, MVL_E_UNSTABLE_CLUSTER turned
//   into MVL_E_NOT_CONNECTED for such a handle;
// - empty_ring_status(): the status of a ring view found empty, MVL_E_NOT_CONNECTED for such a
//   handle, else MVL_E_UNSTABLE_CLUSTER (logged).
mvl_error_t ring_view_status(api::handle& h, mvl_error_t status);
mvl_error_t empty_ring_status(api::handle& h);

std::pair<mvl::uuid, mvl_error_t> get_timestamp(api::handle* h, const chord::node_info& node);

}  // namespace mvl::client
