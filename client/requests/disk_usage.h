// The bytes a time series occupies in the whole cluster: every node of the ring is asked once
// (message 131, built once for all: the alias with its NUL as a blob, an empty alias as length 0)
// with its position in the walk as client id and option 8, and the nodes' byte counts add up
// (unsigned, wrapping).
//
// - A node's answer is one byte (not used) and its count as a varint64; a short answer fails that
//   node with the serialization error. No partial total comes with a failure.
// - Statuses: 0xC200001C invalid handle; 0xD2000012 an empty ring view or a node without a
//   follower, before anything is sent; 0xE3000002 a walk meeting a node twice; a failed exchange
//   (local origin). Unlike the affix counts, no failure empties the ring view.
// Calling thread; the replies are added up atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "client/api.h"
#include "client/network/node_groups.h"
#include "client/wire/carrier_payload.h"

namespace mvl::api {
class handle;
}

namespace mvl::client {

struct ts_disk_usage_policy {
    std::atomic<std::uint64_t> total{0};
    message_sink* sink = nullptr;

    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

struct disk_usage_outcome {
    mvl_error_t status = MVL_SUCCESS;
    std::uint64_t bytes = 0;
};

built_payload build_disk_usage_request(std::string_view alias);
disk_usage_outcome disk_usage(api::handle* h, std::string_view alias);

}  // namespace mvl::client
