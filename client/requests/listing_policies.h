// The reply checks of the ring-wide listings and affix counts, one node's replies at a time.
//
// - alias_list_batch_policy: each reply's records (a counted vector of name and kind) are sorted
//   and merged into the caller's list, without duplicates, under the policy's mutex. A reply with
//   an empty content is a node with nothing to list: it adds nothing. A failed result, or records
//   that do not decode, fail the node; what other nodes added stays.
// - affix_count_batch_policy: each reply's value is added to the count at its client id, so the
//   counts of all nodes add up per affix; a client id beyond the counts fails the node with
//   kernel error 6 (logged as a warning).
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "client/network/node_groups.h"
#include "client/wire/alias_list.h"

namespace mvl::client {

struct alias_list_batch_policy {
    alias_list* output = nullptr;
    std::mutex lock;

    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

struct affix_count_batch_policy {
    // Its replies' client ids are checked by the policy itself, with the statuses its Part gives.
    static constexpr bool checks_own_client_ids = true;
    std::vector<std::uint64_t>* counts = nullptr;
    std::mutex lock;

    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

// One reply's records, sorted; an empty content gives none.
boost::system::error_code read_sorted_alias_records(std::span<const std::uint8_t> content,
                                                    std::vector<alias_record>& records);

}  // namespace mvl::client
