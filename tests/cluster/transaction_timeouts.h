// What a stand-in node does with a transaction it stops hearing of: as a database node does, it
// ends it itself (a release, as message 8 with operation 3 would) once no request of it has
// arrived for the node's transaction time-out, so a client that could not reach the node with
// its abort does not leave the node's entries and shards staged for good.
//
// - Off (time-out 0) by default: a test that checks what a client's own end does sees no node
//   end anything. Tests set a short time-out where a node is meant to stop answering.
// - heard(): the node read a request of the transaction (flag 0x20, non-zero uuid) and acted
//   on it. take_timed_out(): the transactions not heard of for the time-out, forgotten here.
// - The node ends them when it reads its next frame and when a test counts its open
//   transactions (node::open_transactions), whichever comes first: a node that reads nothing
//   ends them all the same.
// Threads: the node's I/O thread records; tests set the time-out and count from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "client/wire/message.h"

namespace mvl::testing {

class transaction_timeouts {
public:
    void set_timeout_ms(std::uint64_t ms);
    void heard(const mvl::uuid& transaction);
    // Every carrier request of the message that is transactional.
    void heard_in(const protocol::message& request);
    std::vector<mvl::uuid> take_timed_out();

private:
    using clock = std::chrono::steady_clock;
    using key = std::tuple<std::uint64_t, std::uint64_t, chord::entry_id, std::uint32_t>;
    mutable std::mutex mutex_;
    std::uint64_t timeout_ms_ = 0;
    std::map<key, std::pair<mvl::uuid, clock::time_point>> last_heard_;
};

}  // namespace mvl::testing
