/*
 * Reduces each node's replies to ordered lists and later joins them in one set. Decoding has to
 * normalise, sort and drop repeats in that order, because the merge relies on each list being
 * ordered and unique.
 */
#include "client/requests/timestamp_replies.h"

#include <algorithm>

#include "runtime/log/log.h"
#include "runtime/serialization/counted_vectors.h"

namespace mvl::client {

boost::system::error_code decode_timestamp_replies(timestamp_collector& collector,
                                                   std::span<const chord::chord_carrier_reply> replies) {
    for (const chord::chord_carrier_reply& reply : replies) {
        // Lists from earlier replies stay in the collector when the node fails here.
        if (reply.result.error.failed()) return reply.result.error;
        serialization::input_stream in(reply.result.content_bytes());
        std::vector<mvl::timespec> stamps;
        if (boost::system::error_code ec = serialization::read_pod_vector(in, stamps)) {
            log::log(log::level::error, "could not deserialize entry: {}", ec.message());
            return ec;
        }
        if (stamps.empty()) continue;
        // A node may send a time before the epoch with negative nanoseconds ({0, -500000000} for
        // 23:59:59.5); carried into [0, 1e9) it sorts and compares as the same instant elsewhere.
        for (mvl::timespec& t : stamps) t = mvl::timespec::normalized(t);
        std::sort(stamps.begin(), stamps.end());
        // std::unique removes only neighbouring equals, hence the sort before it.
        stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
        collector.lists.push_back(std::move(stamps));
    }
    return {};
}

void merge_timestamp_lists(const timestamp_collector& collector, timestamp_set& result) {
    // An upper bound, as stamps shared between lists count more than once; reserving it avoids
    // regrowth during the inserts.
    std::size_t total = 0;
    for (const auto& list : collector.lists) total += list.size();
    result.reserve(result.size() + total);
    // The range tag is a promise about each list alone; stamps already in the set are dropped by
    // the insert.
    for (const auto& list : collector.lists)
        result.insert(boost::container::ordered_unique_range, list.begin(), list.end());
}

boost::system::error_code ts_get_timestamps_batch_policy::decode_replies(
    const node_group&, std::span<const chord::chord_carrier_reply> replies) {
    return decode_timestamp_replies(*collector, replies);
}

}  // namespace mvl::client
