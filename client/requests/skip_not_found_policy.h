// The policy of transactional removal batches: the batch reports the last failure that was not
// "not found" (kernel or persistence "entry not found", which are skipped). The transaction
// names every entry a participant before the send (run_transactional_batch). Its decode runs on
// the event loop per node.
#pragma once

#include <span>

#include "client/network/node_groups.h"

namespace mvl::client {

struct skip_not_found_batch_policy {
    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

}  // namespace mvl::client
