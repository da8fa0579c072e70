// One request to every node of the ring: the table-wide reads and statement requests, whose
// table lives in shards on every node.
//
// - fan_out_payload(): walks the request state's ring snapshot from its first node (the
//   follower walk of ring_walk.h) and gives each node one carrier request addressed to the
//   node's id, all viewing the one payload, numbered from `counter` in ring order (the counter
//   is advanced), with the token's uuid, flag word `flags | 0x08` and marker 1. The payload
//   buffer is kept by the state.
// - send_to_all_nodes(): takes a snapshot of the handle's ring view (refreshed first when it is
//   not consistent), makes it the state's ring, builds the payload once and fans it out. A
//   builder error is its local status; the walk's failures are its own (empty ring, missing
//   follower 0xD2000012, a node met twice 0xE3000002).
// - finish_family_status(): the status of a batch run; a connection failure also clears the
//   arcs of the handle's ring view, so the next call refreshes the view by a traversal.
// Calling thread only.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/node_groups.h"
#include "client/wire/carrier_payload.h"

namespace mvl::client {

inline constexpr std::uint16_t node_addressed_flag = 0x08;

mvl_error_t fan_out_payload(request_state& state, const built_payload& payload, std::uint64_t& counter,
                            std::uint16_t flags);

// One node's request of a fan-out: addressed to the node's id, viewing the payload, with marker 1.
void add_node_request(node_group& group, const chord::node_info& node, const built_payload& payload,
                      std::uint64_t client_id, const mvl::uuid& stamp, std::uint16_t options);

// The handle's ring view as the state's ring; a non-zero status when it cannot be had. An empty
// view of a handle that has no cluster endpoints (one never connected, or whose URI did not
// parse) is MVL_E_NOT_CONNECTED, as the single-entry calls answer.
mvl_error_t take_ring_snapshot(api::handle& h, request_state& state);

template <class Builder>
mvl_error_t send_to_all_nodes(api::handle& h, request_state& state, Builder&& build, std::uint64_t& counter,
                              std::uint16_t flags) {
    if (const mvl_error_t s = take_ring_snapshot(h, state); s != MVL_SUCCESS) return s;
    return fan_out_payload(state, build(), counter, flags);
}

mvl_error_t finish_family_status(api::handle& h, const boost::system::error_code& ec);

}  // namespace mvl::client
