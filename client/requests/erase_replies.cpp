/*
 * Adds up the per-name counts in erase replies, collecting in the policy a grand total and the set
 * of entries that lost something. decode_replies only forwards to erase_ranges_reply, which stops
 * at the first failed or unreadable reply; counts added before that stay in the policy.
 */
#include "client/requests/erase_replies.h"

#include "client/wire/batch_reply_bodies.h"
#include "runtime/log/log.h"

namespace mvl::client {

boost::system::error_code erase_ranges_reply(ts_erase_range_batch_policy& policy,
                                             std::span<const chord::chord_carrier_reply> replies) {
    for (const chord::chord_carrier_reply& reply : replies) {
        if (reply.result.error.failed()) return reply.result.error;
        serialization::input_stream in(reply.result.content_bytes());
        symbol_counts counts;
        if (boost::system::error_code ec = read_symbol_counts(in, counts)) {
            log::log(log::level::error, "could not deserialize entry: {}", ec.message());
            return ec;
        }
        for (auto& [alias, count] : counts) {
            // Names with a zero count stay out of the erased set.
            if (count == 0) continue;
            const chord::entry_id id = chord::make_id(alias.c_str(), alias.size() + 1);
            {
                // The lock covers only the map. A name met twice, with counts 3 and 4, is kept
                // once while the total grows by 7.
                const std::lock_guard lock(policy.mutex);
                policy.erased.try_emplace(id, alias);
            }
            policy.total.fetch_add(count);
        }
    }
    return {};
}

boost::system::error_code ts_erase_range_batch_policy::decode_replies(
    const node_group&, std::span<const chord::chord_carrier_reply> replies) {
    return erase_ranges_reply(*this, replies);
}

}  // namespace mvl::client
