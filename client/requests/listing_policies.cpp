/*
 * Folds the carrier replies of one node into a result that several nodes share, either a sorted
 * alias list or a vector of counts. Decoding and sorting happen before the mutex is taken, so the
 * lock covers just the merge or the addition. Replies are applied one by one, so those ahead of a
 * failing reply stay applied.
 */
#include "client/requests/listing_policies.h"

#include <algorithm>

#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::client {

using boost::system::error_code;

error_code read_sorted_alias_records(std::span<const std::uint8_t> content,
                                     std::vector<alias_record>& records) {
    // Callers reuse the vector from reply to reply, so it is emptied before the early return;
    // otherwise an empty reply would merge the previous reply's records again.
    records.clear();
    if (content.empty()) return {};
    serialization::input_stream in(content);
    if (error_code ec = read_alias_records(in, records)) return ec;
    std::sort(records.begin(), records.end());
    return {};
}

error_code alias_list_batch_policy::decode_replies(const node_group&,
                                                   std::span<const chord::chord_carrier_reply> replies) {
    std::vector<alias_record> records;
    for (const auto& reply : replies) {
        if (reply.result.error.failed()) return reply.result.error;
        if (error_code ec = read_sorted_alias_records(reply.result.content_bytes(), records)) return ec;
        const std::lock_guard guard(lock);
        output->add_sorted(records.data(), records.size());
    }
    return {};
}

error_code affix_count_batch_policy::decode_replies(const node_group&,
                                                    std::span<const chord::chord_carrier_reply> replies) {
    for (const auto& reply : replies) {
        if (reply.result.error.failed()) return reply.result.error;
        // With 3 counts, ids 0 to 2 pass and 3 fails; this must come before the indexing below.
        if (reply.client_id >= counts->size()) {
            log::log(log::level::warning, "client id out of bound for affix_count: {}/{}", reply.client_id,
                     counts->size());
            return kernel::make_error(kernel::kernel_error::unexpected_value);
        }
        const std::lock_guard guard(lock);
        (*counts)[reply.client_id] += static_cast<std::uint64_t>(reply.result.value);
    }
    return {};
}

}  // namespace mvl::client
