#include "client/requests/transaction_end.h"

#include "runtime/log/log.h"

namespace mvl::client {

mvl_error_t end_transaction(transaction& t, mvl_error_t work) {
    const std::size_t participants = t.touched().size();
    if (participants == 0) return work;
    if (MVL_FAILED(work)) {
        (void)t.end(transaction_ops::abort);
        return work;
    }
    if (participants == 1) {
        const mvl_error_t committed = t.commit_until_done(transaction_ops::commit_one_step);
        return committed != MVL_SUCCESS ? committed : work;
    }
    const mvl_error_t precommitted = t.end(transaction_ops::precommit);
    if (precommitted == MVL_SUCCESS) {
        const mvl_error_t committed = t.commit_until_done(transaction_ops::commit);
        return committed != MVL_SUCCESS ? committed : work;
    }
    log::log(log::level::warning, "transaction could not be precommitted: {:#x}",
             static_cast<std::uint32_t>(precommitted));
    (void)t.abort_touched();
    return precommitted;
}

}  // namespace mvl::client
