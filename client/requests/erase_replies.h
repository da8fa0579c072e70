// The replies of a range erase: each node lists the entries (by alias) in which it erased rows,
// with a count each.
//
// - erase_ranges_reply(): one node's carrier replies in order. A reply that carries a failure
//   ends the node with it. Each content is a symbol count map (batch_reply_bodies.h); one that
//   does not read is logged at error level ("could not deserialize entry: {}") and fails the
//   node with its serialization error (0xA3000031 once translated), never skipped. Every alias
//   with a non-zero count is recorded under its entry id (Skein-256 of the alias and its
//   terminating zero; an id already recorded keeps its alias) and its count added to the total;
//   a count of 0 records nothing.
// Node completions fold into the policy under its lock (the total is an atomic addition), so
// several may run at once; the caller reads the policy once every node has answered.
#pragma once

#include <atomic>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>

#include "client/network/node_groups.h"
#include "client/wire/carrier.h"
#include "runtime/names/entry_id.h"

namespace mvl::client {

struct ts_erase_range_batch_policy {
    std::mutex mutex;
    std::map<chord::entry_id, std::string> erased;  // the entries that reported work, by id
    std::atomic<std::int64_t> total{0};

    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

boost::system::error_code erase_ranges_reply(ts_erase_range_batch_policy& policy,
                                             std::span<const chord::chord_carrier_reply> replies);

}  // namespace mvl::client
