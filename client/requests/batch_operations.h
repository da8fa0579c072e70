// Batches of independent single-entry operations: each operation becomes one carrier request to
// the node owning its entry, the requests travel grouped per node, and each reply's outcome is
// written into the operation it answers.
//
// - group_batch_operations(): validates and builds every operation (client id = its index) and
//   appends it to its node's group. Mode 1 stops at the first failure; any other mode goes on. A
//   refused operation gets its status in `error`; an operation whose entry has no owner in the
//   ring view gets the ring-unstable status (0xD2000012) and is not sent.
// - apply_batch_replies(): writes one node's replies into their operations; a reply whose client
//   id is not one the node was sent, or one already answered, or that answers an operation type the
//   batch cannot carry, stops that node's replies with the batch error (generic 22, or kernel 4
//   for types 6 and 7). Every operation of the group left without a reply gets 0xA3000031.
// - run_batch_operations(): the whole road on a handle; per-operation outcomes are in the array,
//   the result is the batch's own status.
// Operations whose replies are applied are written by exactly that reply; the caller owns the array.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "client/api/handle.h"
#include "client/network/node_groups.h"
#include "client/requests/batch_operation.h"
#include "runtime/names/entry_key.h"
#include "runtime/time/time_point.h"

namespace mvl::client {

// 0 -> (0, 0) no expiry; -1 -> (0, -1) keep the current one; else truncating ms -> (s, ns).
mvl::timespec expiry_from_milliseconds(std::int64_t ms) noexcept;

// The tag link entry of (tag, alias) for has_tag, the alias for every other type.
api::entry_key make_operation_key(const batch_operation& op);

boost::system::error_code group_batch_operations(int compression, batch_operation* ops, std::uint32_t count,
                                                 std::uint16_t flags, request_state& state, int mode);

// The client ids of a group's requests, in their (ascending) order: what its replies are matched
// against once the requests have moved into the node's message.
std::vector<std::uint64_t> client_ids_of(const node_group& group);

boost::system::error_code apply_batch_replies(api::handle& h, batch_operation* ops, std::uint32_t count,
                                              std::span<const std::uint64_t> sent,
                                              std::span<const chord::chord_carrier_reply> replies);

void set_node_group_status(batch_operation* ops, std::uint32_t count, std::span<const std::uint64_t> sent,
                           mvl_error_t status);
void set_batch_status(batch_operation* ops, std::uint32_t count, mvl_error_t status);

// The sending half of run_batch_operations() for operations already grouped into `state`: one
// node one blocking exchange, more nodes shuffled with the handle's state and sent at once, each
// waited for on its own. Answers the batch's own error; outcomes are in the operations.
boost::system::error_code send_operation_batch(api::handle& h, request_state& state, batch_operation* ops,
                                               std::uint32_t count);

mvl_error_t run_batch_operations(api::handle& h, batch_operation* ops, std::uint32_t count,
                                 std::uint16_t flags, int mode);

// The C interface's entry type of a wire entry type code; -1 when unknown.
std::int32_t client_entry_type(std::uint8_t code) noexcept;

}  // namespace mvl::client
