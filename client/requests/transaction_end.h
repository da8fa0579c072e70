// The end of a transaction after its work: roll back a failed work, commit a transaction of one
// participant in one step, otherwise precommit and commit.
//
// - Only a failure (severity bits set) rolls back: a status of severity 0 reports an outcome the
//   caller counts as success, so the work is committed and that status returned.
// - A failed precommit logs "transaction could not be precommitted: {:#x}", rolls back every
//   participant (some of them did precommit, although the transaction's state is already final)
//   and returns the precommit's status.
// - A commit, once sent, is seen through (transaction::commit_until_done): the participants that
//   refused it get it again until the retry budget ends, those that did not answer once more,
//   then 0xB200002C. The work is then neither rolled back nor to be run again: other participants
//   may have committed. A roll back is seen through the same way; the participants it never
//   reached are logged and left to end the transaction themselves.
// - A work that timed out, or a participant left to end the transaction itself, marks the
//   running attempt as not to be run again (retry_policy.h): a node that did not answer may hold
//   the writes, and waiting on it through a reconnection would only spend more time-outs. The
//   call ends with its status within about two time-outs: the write's and the roll back's.
// - A transaction without participants is left to its release.
// Every transaction of the client ends this way: removals, tag attachments, the batch push, the
// symbol creation and the column fetch.
// Calling thread only.
#pragma once

#include "client/api.h"
#include "client/requests/transaction.h"

namespace mvl::client {

mvl_error_t end_transaction(transaction& t, mvl_error_t work);

}  // namespace mvl::client
