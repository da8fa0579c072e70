// The state step of a transaction for many entries at once: one message-8 request per entry
// (the entry's name and the operation: 1 precommit, 2 commit, 3 abort, 4 one-step commit),
// stamped with the token's identities and grouped by owning node over the token's snapshot.
// A ring of one node is served by one blocking exchange; a larger ring in shuffled order to the
// nodes that own at least one of the entries. A failure is logged and answered under the remote
// origin. Calling thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/api/handle.h"
#include "client/network/transaction_token.h"
#include "client/wire/carrier_payload.h"

namespace mvl::client {

using touched_entry = std::pair<chord::entry_id, std::string>;

// Whether a node's refusal may go away if the request is sent again: a conflict, a clock skew, a
// lock, a resource failure or a time-out.
bool cured_by_sending_again(const boost::system::error_code& ec);

// The message-8 request of one entry: its name with the NUL, then the operation byte; client id
// = the entry's position in the call.
prepared_carrier_request make_entry_operation_request(const touched_entry& entry, std::uint8_t operation,
                                                      std::uint64_t position, const mvl::uuid& stamp);

mvl_error_t send_entry_operation(api::handle& h, const transaction_token& token,
                                 const std::vector<touched_entry>& entries, std::uint8_t operation);

// The same step, telling which entries did not take it: their reply carried an error, or no
// reply came (their node's exchange failed, or it was never started). The status is the step's.
struct entry_operation_outcome {
    mvl_error_t status = MVL_SUCCESS;
    std::vector<touched_entry> not_done;
    // Of those, the ones whose node refused with a failure that sending again cannot cure.
    std::vector<touched_entry> refused_for_good;
    // Of those, the ones no reply answered: their node refused the connection, closed it, did not
    // answer in time or gave an answer that was not accepted.
    std::vector<touched_entry> unanswered;
    // Of the unanswered, the ones the step never reached: their node refused the connection.
    std::vector<touched_entry> refused_connection;
};
entry_operation_outcome send_entry_operation_outcome(api::handle& h, const transaction_token& token,
                                                     const std::vector<touched_entry>& entries,
                                                     std::uint8_t operation);

}  // namespace mvl::client
