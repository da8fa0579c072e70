// The policy of transactional removal batches: every entry whose reply did not say "not found"
// (kernel or persistence "entry not found", which are skipped) is remembered by the transaction,
// failed or not, and the batch reports the last failure that was not skipped. Its decode runs on
// the event loop per node; the transaction's set has its own lock.
#pragma once

#include <span>

#include "client/network/node_groups.h"
#include "client/requests/transaction.h"

namespace mvl::client {

struct skip_not_found_batch_policy {
    transaction* owner = nullptr;

    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

}  // namespace mvl::client
