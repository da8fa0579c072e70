// The timestamps of a table's shards, collected from every node's reply into one ordered set.
//
// - decode_timestamp_replies(): one node's carrier replies, in request order. A reply that
//   carries a failure ends the node with it. Each content is a timestamp array (varint count c,
//   refused when c >= 2^28 or 16c exceeds the bytes left, then c raw 16-byte timestamps:
//   seconds, nanoseconds, little-endian); one that does not read is logged at error level
//   ("could not deserialize entry: {}") and fails the node with its serialization error
//   (0xA3000031 once translated), never skipped. A non-empty array is sorted, its repeats dropped, and kept
//   as one list.
// - merge_timestamp_lists(): every list kept, into one set that holds each timestamp once.
// Node completions append at the same time (the collector's vector grows thread-safely); the
// merge runs once every node has answered, on the calling thread.
#pragma once

#include <tbb/concurrent_vector.h>

#include <boost/container/flat_set.hpp>
#include <boost/system/error_code.hpp>
#include <span>
#include <vector>

#include "client/network/node_groups.h"
#include "client/wire/carrier.h"
#include "runtime/time/time_point.h"

namespace mvl::client {

using timestamp_set = boost::container::flat_set<mvl::timespec>;

struct timestamp_collector {
    tbb::concurrent_vector<std::vector<mvl::timespec>> lists;
};

boost::system::error_code decode_timestamp_replies(timestamp_collector& collector,
                                                   std::span<const chord::chord_carrier_reply> replies);

void merge_timestamp_lists(const timestamp_collector& collector, timestamp_set& result);

// The batch policy of the timestamp reads.
struct ts_get_timestamps_batch_policy {
    timestamp_collector* collector = nullptr;
    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

}  // namespace mvl::client
