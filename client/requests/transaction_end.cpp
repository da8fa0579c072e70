#include "client/requests/transaction_end.h"

#include "client/api/retry_policy.h"
#include "runtime/log/log.h"

namespace mvl::client {

namespace {

// A node that did not answer may hold the work's writes until it ends the transaction itself:
// the attempt ends the call with its status and is not run again.
mvl_error_t ended(const transaction& t, mvl_error_t status) {
    if (t.left_to_nodes()) api::note_attempt_may_have_written();
    return status;
}

}  // namespace

mvl_error_t end_transaction(transaction& t, mvl_error_t work) {
    const std::size_t participants = t.touched().size();
    if (participants == 0) return work;
    if (MVL_FAILED(work)) {
        if (work == MVL_E_TIMEOUT) t.note_work_timed_out();
        (void)t.end(transaction_ops::abort);
        return ended(t, work);
    }
    if (participants == 1) {
        const mvl_error_t committed = t.commit_until_done(transaction_ops::commit_one_step);
        return ended(t, committed != MVL_SUCCESS ? committed : work);
    }
    const mvl_error_t precommitted = t.end(transaction_ops::precommit);
    if (precommitted == MVL_SUCCESS) {
        const mvl_error_t committed = t.commit_until_done(transaction_ops::commit);
        return ended(t, committed != MVL_SUCCESS ? committed : work);
    }
    log::log(log::level::warning, "transaction could not be precommitted: {:#x}",
             static_cast<std::uint32_t>(precommitted));
    (void)t.abort_touched();
    return ended(t, precommitted);
}

}  // namespace mvl::client
