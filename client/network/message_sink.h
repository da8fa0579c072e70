// mvl::client::message_sink: the informational messages that carrier replies bring, collected per
// entry while the sink is active.
//
// - Inactive from construction; add() keeps nothing then, nor for an empty message list.
// - An entry holds its own copies of the name and the messages, so the reply buffer they came
//   from may go as soon as add() returns.
// - add() may run on any thread at once (the event loop's completions, callers of blocking
//   exchanges); entries keep the order in which their adds took the lock.
// - The three values stored behind the entries are fixed at construction; the first two form the
//   handle's maximum FIND cardinality (100003), the third (1) is read by nobody.
#pragma once

#include <tbb/concurrent_vector.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/carrier.h"

namespace mvl::client {

struct message_entry {
    std::string entry_name;
    std::vector<std::string> messages;
    friend bool operator==(const message_entry&, const message_entry&) = default;
};

class message_sink {
public:
    void set_active(bool on) noexcept { active_.store(on, std::memory_order_release); }
    bool active() const noexcept { return active_.load(std::memory_order_acquire); }

    void add(std::string_view entry_name, std::span<const std::string> messages);

    // A copy of the entries kept so far, in the order they were added.
    std::vector<message_entry> entries() const;
    std::size_t size() const;

    std::uint64_t find_max_cardinality() const noexcept {
        return static_cast<std::uint64_t>(values_[1]) << 32 | values_[0];
    }

private:
    static constexpr std::size_t cache_line = 64;

    std::atomic<bool> active_{false};
    // Completions of many nodes take this lock; padded to a line of its own it does not bounce
    // the flag's line or the handle's members around it. Padding rather than alignment, so the
    // handle keeps the alignment C callers' pointers have.
    [[maybe_unused]] char before_lock_[cache_line];
    mutable std::mutex mutex_;
    [[maybe_unused]] char after_lock_[cache_line - sizeof(std::mutex) % cache_line];
    tbb::concurrent_vector<message_entry> entries_;
    std::uint32_t values_[3] = {100003, 0, 1};
};

// A carrier reply's messages into the sink (none: nothing happens). Replies carry no entry name
// on the wire, so the name the request was made for stands in when the reply's own is empty.
inline void add_reply_messages(message_sink* sink, std::string_view requested_name,
                               const chord::chord_carrier_reply& reply) {
    if (sink == nullptr) return;
    sink->add(reply.entry_name.empty() ? requested_name : std::string_view(reply.entry_name), reply.messages);
}

}  // namespace mvl::client
