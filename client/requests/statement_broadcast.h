// A statement's request for every node of the ring, added to the operation's request state: the
// message is built once and shared; each node gets one request with an empty entry name,
// addressed by the node's id, the token's transaction stamp, option 56 and as client id its
// position in the state's request list (continuing after the requests already there). The walk
// from node to follower runs over the state's ring snapshot, from its first node.
//
// Statuses: a message that cannot be built gives its error (local origin); an empty snapshot or a
// node without a follower 0xD2000012 (logged at error level), with the requests already added
// left in the state for the caller to discard.
#pragma once

#include <cstdint>

#include "client/api.h"
#include "client/network/node_groups.h"
#include "client/wire/statement_messages.h"

namespace mvl::query {

inline constexpr std::uint16_t statement_request_option = 56;

mvl_error_t broadcast_statement_request(client::request_state& state, std::uint16_t id,
                                        const statement_payload& payload);

}  // namespace mvl::query
