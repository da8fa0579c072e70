// The checks that turn a node's unexpected answer into an error and its status, the same way on
// every road: a reply of the wrong alternative, or a result where carrier replies were expected.
//
// - check_carrier_reply(): a result (alternative 16) goes to carrier_result_to_error; every other
//   alternative, carrier replies included, is logged as unexpected and gives chord error 4 with
//   the invalid-reply status 0xA3000031. Callers that accept carrier replies test for them first.
// - carrier_result_to_error(): always logs the result; a failure keeps its error (status under the
//   remote origin); a success where carrier replies were expected is an invalid reply.
// Stateless; any thread.
#pragma once

#include "client/network/async_query.h"
#include "client/wire/message.h"

namespace mvl::client {

error_detail check_carrier_reply(const protocol::message& reply);
error_detail carrier_result_to_error(const protocol::result& result);
// The held alternative's type name as the run-time type information gives it.
const char* message_alternative_name(const protocol::message& m) noexcept;

// chord error 4 and 0xA3000031: the node answered something this road cannot take.
error_detail invalid_reply();

}  // namespace mvl::client
